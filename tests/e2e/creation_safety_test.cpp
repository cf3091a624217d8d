// Creating an archive safely: names that the header can hold, inputs that
// change while they are read, and an archive that appears under its name
// only once it is complete, whatever ends the run. Leftovers of a killed
// run are removed by the next one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace nuvok::test {
namespace {

namespace fs = std::filesystem;

std::string proseFile(size_t size, unsigned seed = 1) {
  std::string text;
  const char* words[] = {"the", "river", "ran", "under", "a", "grey", "sky", "while", "children", "played"};
  for (unsigned i = seed; text.size() < size; ++i)
    text += std::string(words[(i * 7 + i / 3) % 10]) + (i % 11 ? " " : ".\n");
  return text.substr(0, size);
}

bool isTemporary(const std::string& name) { return name.rfind(".nuvok-", 0) == 0; }

// The temporary files in `dir`.
std::vector<std::string> temporaries(const std::string& dir) {
  std::vector<std::string> found;
  for (const std::string& name : directoryEntries(dir))
    if (isTemporary(name)) found.push_back(name);
  return found;
}

// Whether a temporary file in `dir` holds more than `bytes` bytes, or (with
// `header`) a whole archive header.
bool temporaryHolds(const std::string& dir, size_t bytes, bool header = false) {
  for (const std::string& name : temporaries(dir)) {
    const std::string content = readFile(dir + "/" + name);
    if (content.size() > bytes && (!header || content.find('\x1a') != std::string::npos)) return true;
  }
  return false;
}

// A path of `length` bytes made of directories of at most 100 bytes.
std::string longPath(size_t length) {
  std::string path;
  while (path.size() + 101 < length) path += std::string(100, static_cast<char>('a' + path.size() / 101)) + "/";
  return path + std::string(length - path.size(), 'z');
}

// --- One name limit for creation and extraction ---------------------------

class NameLengthTest : public ::testing::TestWithParam<size_t> {};

// With a one-digit size, "2 TAB name" is 510 bytes at most for a 508-byte
// name: that one is stored and extracted, the longer ones are refused at
// creation, named, and counted, and the archive of the rest extracts.
TEST_P(NameLengthTest, IsStoredAndExtractedOrRefusedAtCreation) {
  const size_t length = GetParam();
  const bool storable = length <= 508;
  ScratchDir dir;
  const std::string name = longPath(length);
  fs::create_directories(dir.file(name).substr(0, dir.file(name).rfind('/')));
  writeFile(dir.file(name), "MZ");
  writeFile(dir.file("ok"), "MZok");
  const RunResult created = runNuvok(dir.path(), {"-0", "a.nvk", name, "ok"});
  if (storable) {
    EXPECT_EQ(created.exitStatus, 0) << created.err;
    EXPECT_EQ(created.err, "");
  } else {
    EXPECT_EQ(created.exitStatus, 1);
    EXPECT_EQ(created.err, "nuvok: " + name + ": its name is too long for the archive header, left out\n" +
                               "nuvok: 1 input left out of a.nvk\n");
  }
  ScratchDir out;
  fs::copy_file(dir.file("a.nvk"), out.file("a.nvk"));
  const RunResult extracted = runNuvok(out.path(), {"a.nvk"});
  EXPECT_EQ(extracted.exitStatus, 0) << extracted.err;
  EXPECT_EQ(readFile(out.file("ok")), "MZok");
  EXPECT_EQ(fs::exists(out.file(name)), storable);
  if (storable) {
    EXPECT_EQ(readFile(out.file(name)), "MZ");
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, NameLengthTest, ::testing::Values(508u, 509u, 510u, 511u));

// --- Inputs that change after the scan -----------------------------------

struct ChangeCase {
  const char* label;
  const char* victim;     // in d/, after d/1.txt in the header
  bool text;              // the victim goes through the word transform
  const char* change;     // what happens to it once the header is written
};

std::ostream& operator<<(std::ostream& os, const ChangeCase& c) { return os << c.label; }

void applyChange(const std::string& path, const std::string& change) {
  if (change == "vanish") {
    ASSERT_EQ(unlink(path.c_str()), 0);
  } else if (change == "directory") {
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  } else if (change == "fifo") {
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
  } else if (change == "shrink") {
    ASSERT_EQ(truncate(path.c_str(), 1000), 0);
  } else if (change == "grow") {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "more words", 10), 10);
    close(fd);
  }
}

class ChangedInputTest : public ::testing::TestWithParam<ChangeCase> {};

// A file of a directory input changes while a large file before it is
// coded: every other file is archived and extracts; the changed one is
// stored with its header's size, marked, reported at creation (exit 1) and
// never given its name by extraction.
TEST_P(ChangedInputTest, EveryOtherFileIsArchivedAndTheChangedOneNeverTakesItsName) {
  const ChangeCase& c = GetParam();
  ScratchDir dir;
  fs::create_directory(dir.file("d"));
  const std::string first = proseFile(1 << 20);
  const std::string last = mzFile(30000, 7);
  writeFile(dir.file("d/1.txt"), first);
  writeFile(dir.file(std::string("d/") + c.victim), c.text ? proseFile(200000, 3) : mzFile(200000, 3));
  writeFile(dir.file("d/3.bin"), last);
  const int pid = spawnNuvok(dir.path(), {"-1", "a.nvk", "d"}, "err");
  const bool headerWritten = waitFor([&] { return temporaryHolds(dir.path(), 0, true); });
  applyChange(dir.file(std::string("d/") + c.victim), c.change);
  const int status = waitStatus(pid);
  ASSERT_TRUE(headerWritten);
  const std::string err = readFile(dir.file("err"));
  EXPECT_EQ(status, 1) << err;
  EXPECT_NE(err.find(std::string("nuvok: d/") + c.victim + ": changed while being read"), std::string::npos) << err;
  EXPECT_NE(err.find("nuvok: 1 file changed while being read; extraction leaves it out\n"), std::string::npos) << err;
  EXPECT_TRUE(temporaries(dir.path()).empty());
  ASSERT_TRUE(fs::exists(dir.file("a.nvk")));
  EXPECT_EQ(headerEntries(readFile(dir.file("a.nvk"))).size(), 3u);

  ScratchDir out;
  fs::copy_file(dir.file("a.nvk"), out.file("a.nvk"));
  const RunResult tested = runNuvok(out.path(), {"-t", "a.nvk"});
  EXPECT_EQ(tested.exitStatus, 0) << tested.err;
  EXPECT_NE(tested.err.find("changed while it was being archived; extraction leaves it out"), std::string::npos)
      << tested.err;
  const RunResult r = runNuvok(out.path(), {"a.nvk"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find(std::string("nuvok: d/") + c.victim +
                       ": changed while it was being archived; its stored bytes are not extracted\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(readFile(out.file("d/1.txt")) == first);
  EXPECT_TRUE(readFile(out.file("d/3.bin")) == last);
  EXPECT_FALSE(fs::exists(out.file(std::string("d/") + c.victim)));
  EXPECT_TRUE(temporaries(out.file("d")).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedInputTest,
    ::testing::Values(ChangeCase{"text_vanishes", "2.txt", true, "vanish"},
                      ChangeCase{"text_becomes_a_directory", "2.txt", true, "directory"},
                      ChangeCase{"text_becomes_a_fifo", "2.txt", true, "fifo"},
                      ChangeCase{"text_shrinks", "2.txt", true, "shrink"},
                      ChangeCase{"text_grows", "2.txt", true, "grow"},
                      ChangeCase{"binary_vanishes", "2.bin", false, "vanish"},
                      ChangeCase{"binary_shrinks", "2.bin", false, "shrink"}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.label); });

// --- Nothing partial under the archive's name -----------------------------

class CreationSignalTest : public ::testing::TestWithParam<int> {};

// Mid-run, any of the handled signals removes the temporary archive; the
// final name never existed.
TEST_P(CreationSignalTest, LeavesNoArchiveAndNoTemporaryFile) {
  const int signal = GetParam();
  ScratchDir dir;
  writeFile(dir.file("big"), mzFile(1 << 20));
  const int pid = spawnNuvok(dir.path(), {"-4", "a.nvk", "big"});
  const bool coding = waitFor([&] { return temporaryHolds(dir.path(), 4096); });
  const bool finalNameSeen = fs::exists(dir.file("a.nvk"));
  kill(pid, signal);
  const int status = waitStatus(pid);
  ASSERT_TRUE(coding);
  EXPECT_FALSE(finalNameSeen);
  EXPECT_EQ(status, 128 + signal);
  EXPECT_FALSE(fs::exists(dir.file("a.nvk")));
  EXPECT_TRUE(temporaries(dir.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, CreationSignalTest,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXFSZ));

// SIGKILL cannot be handled: the temporary archive stays, never the final
// name. The same command run again removes it, says so, and succeeds.
TEST(CreationSafety, KilledRunLeavesOnlyATemporaryThatTheNextRunRemoves) {
  ScratchDir dir;
  writeFile(dir.file("big"), mzFile(1 << 20));
  const int pid = spawnNuvok(dir.path(), {"-4", "a.nvk", "big"});
  const bool coding = waitFor([&] { return temporaryHolds(dir.path(), 4096); });
  kill(pid, SIGKILL);
  EXPECT_EQ(waitStatus(pid), 1000 + SIGKILL);
  ASSERT_TRUE(coding);
  EXPECT_FALSE(fs::exists(dir.file("a.nvk")));
  const std::vector<std::string> left = temporaries(dir.path());
  ASSERT_EQ(left.size(), 1u);

  const RunResult again = runNuvok(dir.path(), {"-4", "a.nvk", "big"});
  EXPECT_EQ(again.exitStatus, 0) << again.err;
  EXPECT_EQ(again.err, "nuvok: " + left[0] + ": left by a run that ended early; removed\n");
  EXPECT_TRUE(temporaries(dir.path()).empty());
  ScratchDir out;
  fs::copy_file(dir.file("a.nvk"), out.file("a.nvk"));
  EXPECT_EQ(runNuvok(out.path(), {"a.nvk"}).exitStatus, 0);
  EXPECT_TRUE(filesEqual(dir.file("big"), out.file("big")));
}

// Extraction killed mid-file leaves its temporary file; the next
// extraction removes it, says so, and extracts.
TEST(CreationSafety, KilledExtractionLeavesATemporaryThatTheNextRunRemoves) {
  ScratchDir src;
  fs::create_directory(src.file("sub"));
  writeFile(src.file("sub/big"), mzFile(1 << 20));
  ASSERT_EQ(runNuvok(src.path(), {"-1", "a.nvk", "sub"}).exitStatus, 0);
  ScratchDir out;
  fs::copy_file(src.file("a.nvk"), out.file("a.nvk"));
  const int pid = spawnNuvok(out.path(), {"a.nvk"});
  const bool writing = waitFor([&] { return fs::exists(out.file("sub")) && !temporaries(out.file("sub")).empty(); });
  kill(pid, SIGKILL);
  waitStatus(pid);
  ASSERT_TRUE(writing);
  const std::vector<std::string> left = temporaries(out.file("sub"));
  ASSERT_EQ(left.size(), 1u);
  EXPECT_FALSE(fs::exists(out.file("sub/big")));

  const RunResult again = runNuvok(out.path(), {"a.nvk"});
  EXPECT_EQ(again.exitStatus, 0) << again.err;
  EXPECT_EQ(again.err, "nuvok: sub/" + left[0] + ": left by a run that ended early; removed\n");
  EXPECT_TRUE(temporaries(out.file("sub")).empty());
  EXPECT_TRUE(filesEqual(src.file("sub/big"), out.file("sub/big")));
}

struct LeftoverCase {
  const char* name;
  bool locked;   // held by a live process (this test)
  bool removed;  // what the run does with it
};

class LeftoverTest : public ::testing::TestWithParam<LeftoverCase> {};

// Only a temporary file that no live run holds, and only one of the
// program's own form, is taken for a leftover.
TEST_P(LeftoverTest, OnlyUnheldTemporariesAreRemoved) {
  const LeftoverCase& c = GetParam();
  ScratchDir dir;
  writeFile(dir.file("m"), "MZm");
  writeFile(dir.file(c.name), "partial");
  const int held = open(dir.file(c.name).c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  if (c.locked) {
    ASSERT_EQ(flock(held, LOCK_EX), 0);
  }
  const RunResult r = runNuvok(dir.path(), {"-0", "a.nvk", "m"});
  close(held);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(fs::exists(dir.file(c.name)), !c.removed);
  EXPECT_EQ(r.err, c.removed ? "nuvok: " + std::string(c.name) + ": left by a run that ended early; removed\n" : "");
}

INSTANTIATE_TEST_SUITE_P(Names, LeftoverTest,
                         ::testing::Values(LeftoverCase{".nuvok-0123abcd.part", false, true},
                                           LeftoverCase{".nuvok-0123abcd.part", true, false},
                                           LeftoverCase{".nuvok-0123ABCD.part", false, false},
                                           LeftoverCase{".nuvok-0123abc.part", false, false},
                                           LeftoverCase{".nuvok-0123abcd.partial", false, false}));

// The archive takes a name that is still free at the end; a name taken
// meanwhile is not replaced.
TEST(CreationSafety, ArchiveNameTakenMeanwhileIsNotReplaced) {
  ScratchDir dir;
  writeFile(dir.file("big"), mzFile(1 << 20));
  const int pid = spawnNuvok(dir.path(), {"-4", "a.nvk", "big"}, "err");
  const bool coding = waitFor([&] { return temporaryHolds(dir.path(), 0, true); });
  writeFile(dir.file("a.nvk"), "mine");
  EXPECT_EQ(waitStatus(pid), 1);
  ASSERT_TRUE(coding);
  EXPECT_EQ(readFile(dir.file("a.nvk")), "mine");
  EXPECT_NE(readFile(dir.file("err")).find("nuvok: a.nvk: a file or link of that name appeared while the archive "
                                           "was written; not replaced\n"),
            std::string::npos)
      << readFile(dir.file("err"));
  EXPECT_TRUE(temporaries(dir.path()).empty());
}

// --- The dictionary file the run writes ----------------------------------

// A FIFO under the dictionary's name is never opened for reading (the run
// would wait on it for ever); it is left as it is, and text is still
// transformed with the built-in dictionary.
TEST(CreationSafety, FifoUnderTheDictionaryNameDoesNotHang) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo(dir.file("temp_ZNTW_dict1.dic").c_str(), 0644), 0);
  const std::string text = proseFile(5000);
  writeFile(dir.file("t.txt"), text);
  const RunResult r = runIn(dir.path(), "cp " + shellQuote(NUVOK_BINARY) + " nuvok && timeout 60 ./nuvok -1 a.nvk t.txt");
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err, "nuvok: ./temp_ZNTW_dict1.dic is not a regular file; left as it is\n");
  EXPECT_NE(r.out.find("(text)"), std::string::npos) << r.out;
  ScratchDir out;
  fs::copy_file(dir.file("a.nvk"), out.file("a.nvk"));
  EXPECT_EQ(runNuvok(out.path(), {"a.nvk"}).exitStatus, 0);
  EXPECT_EQ(readFile(out.file("t.txt")), text);
}

// Archiving "." never stores the dictionary the run itself just wrote; one
// that was there before the run is the user's, and stays an input.
TEST(CreationSafety, DictionaryWrittenByTheRunIsNotArchived) {
  ScratchDir dir;
  writeFile(dir.file("m"), "MZm");
  const RunResult first = runNuvok(dir.path(), {"-0", "a.nvk", "."});
  EXPECT_EQ(first.exitStatus, 0) << first.err;
  EXPECT_NE(first.err.find("nuvok: ./temp_ZNTW_dict1.dic: written by this run (the built-in dictionary), not stored\n"),
            std::string::npos)
      << first.err;
  bool dictionaryStored = false;
  for (const auto& [size, name] : headerEntries(readFile(dir.file("a.nvk"))))
    dictionaryStored = dictionaryStored || name == "./temp_ZNTW_dict1.dic";
  EXPECT_FALSE(dictionaryStored);

  const RunResult second = runNuvok(dir.path(), {"-0", "b.nvk", "./temp_ZNTW_dict1.dic"});
  EXPECT_EQ(second.exitStatus, 0) << second.err;
  ASSERT_EQ(headerEntries(readFile(dir.file("b.nvk"))).size(), 1u);
  EXPECT_EQ(headerEntries(readFile(dir.file("b.nvk")))[0].second, "./temp_ZNTW_dict1.dic");
}

}  // namespace
}  // namespace nuvok::test
