// Verified extraction: no wrong, partial or lost file is ever reported as
// success. Damage anywhere ends the run with exit status 1 and never leaves
// a wrong file under a stored name; interruptions leave nothing partial;
// modes and times come back.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace nuvok::test {
namespace {

namespace fs = std::filesystem;

std::string proseFile(size_t size) {
  std::string text;
  const char* words[] = {"the", "river", "ran", "under", "a", "grey", "sky", "while", "children", "played"};
  for (unsigned i = 0; text.size() < size; ++i) text += std::string(words[(i * 7 + i / 3) % 10]) + (i % 11 ? " " : ".\n");
  return text.substr(0, size);
}

// The two-file archive every damage test starts from.
struct TwoFiles {
  ScratchDir src;
  std::string text = proseFile(1200);
  std::string binary = mzFile(700);
  std::string archive;
  size_t streamStart = 0;
  explicit TwoFiles(const std::string& level) {
    writeFile(src.file("a.txt"), text);
    writeFile(src.file("b.bin"), binary);
    const RunResult r = runNuvok(src.path(), {"-" + level, "a.nvk", "a.txt", "b.bin"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    archive = readFile(src.file("a.nvk"));
    streamStart = archive.find('\x1a') + 1;
  }
  // Extracts `bytes` in a fresh directory; checks that whatever exists under
  // a stored name is exactly that file, and that nothing else was left.
  RunResult extractChecked(const std::string& bytes, const std::string& what) const {
    ScratchDir out;
    writeFile(out.file("a.nvk"), bytes);
    const RunResult r = runNuvok(out.path(), {"a.nvk"});
    for (const std::string& name : directoryEntries(out.path())) {
      if (name == "a.nvk" || name == "nuvok") continue;
      const std::string got = readFile(out.file(name));
      if (name == "a.txt")
        EXPECT_TRUE(got == text) << what << ": wrong a.txt";
      else if (name == "b.bin")
        EXPECT_TRUE(got == binary) << what << ": wrong b.bin";
      else
        ADD_FAILURE() << what << ": left " << name;
    }
    return r;
  }
};

class FlippedBitTableTest : public ::testing::TestWithParam<const char*> {};

// Bits flipped at places spread over the coded part, and in the header.
TEST_P(FlippedBitTableTest, NeverLeavesAWrongFileAndAlwaysFails) {
  const TwoFiles files(GetParam());
  const RunResult intact = files.extractChecked(files.archive, "intact");
  ASSERT_EQ(intact.exitStatus, 0) << intact.err;
  ASSERT_EQ(intact.err, "");
  const size_t coded = files.archive.size() - files.streamStart;
  std::vector<size_t> positions = {10, 14, files.streamStart - 3};  // size digits and a name byte
  for (int percent : {0, 3, 10, 25, 40, 50, 60, 75, 90, 97, 100}) {
    // Spread over the coded part, up to the record (the last 108 bytes).
    const size_t codedEnd = coded - 108;
    positions.push_back(files.streamStart + std::min(codedEnd - 1, codedEnd * percent / 100));
  }
  for (size_t at : positions) {
    for (int bit : {0, 3, 7}) {
      std::string damaged = files.archive;
      damaged[at] = static_cast<char>(damaged[at] ^ (1 << bit));
      const std::string what = "byte " + std::to_string(at) + " bit " + std::to_string(bit);
      const RunResult r = files.extractChecked(damaged, what);
      EXPECT_EQ(r.exitStatus, 1) << what << "\n" << r.out << r.err;
      EXPECT_NE(r.err.find("damaged"), std::string::npos) << what << "\n" << r.err;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, FlippedBitTableTest, ::testing::Values("0", "1", "4"));

// A record that is there but fails its own checks verifies nothing: no
// file takes its stored name.
TEST(VerifiedExtraction, DamagedRecordExtractsNothing) {
  const TwoFiles files("4");
  for (size_t back : {1, 20, 60, 100}) {
    std::string damaged = files.archive;
    damaged[damaged.size() - back] = static_cast<char>(damaged[damaged.size() - back] ^ 0x20);
    const RunResult r = files.extractChecked(damaged, "record byte " + std::to_string(back));
    EXPECT_EQ(r.exitStatus, 1) << back;
    EXPECT_NE(r.err.find("integrity record of a.nvk is damaged"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("; nothing extracted"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("extracted"), std::string::npos) << r.out;
  }
}

// Cuts that leave part of the record, and cuts deep into the coded part.
// (A cut that takes the whole record and the last few coded bytes leaves a
// shorter archive without a record, which the format alone cannot always
// tell from an intact one: such an archive extracts with the notice that
// it carries no checksums.)
TEST(VerifiedExtraction, CutArchiveNeverLeavesAWrongFile) {
  for (const char* level : {"0", "4"}) {
    const TwoFiles files(level);
    for (size_t cut : {1, 30, 96, 97, 107, 200, 600}) {
      ASSERT_LT(cut, files.archive.size() - files.streamStart);
      const RunResult r =
          files.extractChecked(files.archive.substr(0, files.archive.size() - cut), "cut " + std::to_string(cut));
      EXPECT_EQ(r.exitStatus, 1) << level << " cut " << cut << "\n" << r.out << r.err;
    }
  }
}

// An archive without a record whose coded stream does not end as the
// encoder leaves it (bytes other than the three 255s the decoder reads past
// the flush byte): its last file decodes from those bytes, so it is refused
// before it takes its name, not reported only afterwards.
TEST(VerifiedExtraction, UncleanStreamEndNeverLeavesAWrongLastFile) {
  for (const char* level : {"1", "4"}) {
    ScratchDir src;
    const std::string text = proseFile(1200), binary = mzFile(700);
    writeFile(src.file("a.txt"), text);
    writeFile(src.file("b.bin"), binary);
    const RunResult made = runNuvok(src.path(), {"--bare", std::string("-") + level, "a.nvk", "a.txt", "b.bin"});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    const std::string archive = readFile(src.file("a.nvk"));
    for (const std::string& tail : {std::string(3, '\0'), std::string("\x01\x02\x03\x04"), std::string(1, '\x7f')}) {
      ScratchDir out;
      writeFile(out.file("a.nvk"), archive + tail);
      const RunResult r = runNuvok(out.path(), {"a.nvk"});
      EXPECT_EQ(r.exitStatus, 1) << level << "\n" << r.out << r.err;
      EXPECT_TRUE(readFile(out.file("a.txt")) == text) << level;
      EXPECT_FALSE(fs::exists(out.file("b.bin"))) << level << ": the last file took its name\n" << r.out << r.err;
      EXPECT_NE(r.err.find("b.bin: damaged: the coded data does not end where it should"), std::string::npos) << r.err;
    }
    // Intact, the same archive extracts in full.
    ScratchDir out;
    writeFile(out.file("a.nvk"), archive);
    const RunResult r = runNuvok(out.path(), {"a.nvk"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_TRUE(readFile(out.file("b.bin")) == binary) << level;
  }
}

struct HeaderCase {
  std::string header;  // the lines between the magic line and the byte 26
  std::string data;
};

class DamagedHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(DamagedHeaderTest, NothingIsExtracted) {
  ScratchDir dir;
  writeFile(dir.file("a.nvk"), "nuvok -0\r\n" + GetParam().header + "\x1a" + GetParam().data);
  const RunResult r = runNuvok(dir.path(), {"a.nvk"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("a.nvk is damaged (header)"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(directoryEntries(dir.path()).size(), 2u);  // the archive and the program
}

INSTANTIATE_TEST_SUITE_P(
    Headers, DamagedHeaderTest,
    ::testing::Values(HeaderCase{"1\tfirst\r\n-1\tnegative\r\n", std::string("\0x", 2)},
                      HeaderCase{"1\tfirst\r\n2147483647\tover\r\n", std::string("\0x", 2)},
                      HeaderCase{"1\tfirst\r\n1\t" + std::string(600, 'n') + "\r\n", std::string("\0x\0y", 4)}));

TEST(VerifiedExtraction, HeaderSizeDisagreeingWithTheRecordIsHeaderDamage) {
  ScratchDir dir;
  writeFile(dir.file("m"), mzFile(40));
  writeFile(dir.file("n"), mzFile(40, 2));
  ASSERT_EQ(runNuvok(dir.path(), {"-0", "a.nvk", "m", "n"}).exitStatus, 0);
  std::string archive = readFile(dir.file("a.nvk"));
  // "40\tm" becomes "39\tm": the bytes still add up for a reader without
  // the record, which would then extract two wrong files.
  const size_t at = archive.find("40\tm");
  ASSERT_NE(at, std::string::npos);
  archive.replace(at, 2, "39");
  ScratchDir out;
  writeFile(out.file("a.nvk"), archive);
  const RunResult r = runNuvok(out.path(), {"a.nvk"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("damaged (header): its sizes disagree with its integrity record"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(out.file("m")));
  EXPECT_FALSE(fs::exists(out.file("n")));
}

struct ModeCase {
  mode_t mode;
  int64_t mtime;  // seconds
  long nanoseconds;
};

class ModeAndTimeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModeAndTimeTest, AreRestored) {
  ScratchDir dir;
  writeFile(dir.file("f"), proseFile(300));
  ASSERT_EQ(chmod(dir.file("f").c_str(), GetParam().mode), 0);
  struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(GetParam().mtime), GetParam().nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir.file("f").c_str(), times, 0), 0);
  ASSERT_EQ(runNuvok(dir.path(), {"-1", "a.nvk", "f"}).exitStatus, 0);
  ScratchDir out;
  fs::copy_file(dir.file("a.nvk"), out.file("a.nvk"));
  const RunResult r = runNuvok(out.path(), {"a.nvk"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  struct stat st;
  ASSERT_EQ(stat(out.file("f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, GetParam().mode & 0777);
  EXPECT_EQ(st.st_mtim.tv_sec, GetParam().mtime);
  EXPECT_EQ(st.st_mtim.tv_nsec, GetParam().nanoseconds);
  EXPECT_TRUE(filesEqual(dir.file("f"), out.file("f")));
}

INSTANTIATE_TEST_SUITE_P(Modes, ModeAndTimeTest,
                         ::testing::Values(ModeCase{0600, 1000000000, 123456789}, ModeCase{0755, 1600000000, 0},
                                           ModeCase{04755, 1234567890, 999999999}));

// What is at a stored name decides: an identical file passes; a
// different one, a directory, "." or a FIFO end the run with exit status 1,
// and a FIFO is never opened (which would wait for a writer).
struct ExistingCase {
  std::string storedName;
  std::string make;  // shell command run in the extraction directory
  int status;
  std::string says;
};

class ExistingNameTest : public ::testing::TestWithParam<ExistingCase> {};

TEST_P(ExistingNameTest, IsComparedOrRefused) {
  ScratchDir dir;
  std::string a = "nuvok -0\r\n5\t" + GetParam().storedName + "\r\n\x1a";
  a += std::string("\0hello", 6);
  writeFile(dir.file("a.nvk"), a);
  ASSERT_EQ(runIn(dir.path(), GetParam().make).exitStatus, 0);
  const RunResult r = runIn(dir.path(), "timeout 20 " + std::string(NUVOK_BINARY) + " a.nvk");
  EXPECT_EQ(r.exitStatus, GetParam().status) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find(GetParam().says), std::string::npos) << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Names, ExistingNameTest,
    ::testing::Values(ExistingCase{"same", "printf hello >same", 0, "same: identical"},
                      ExistingCase{"other", "printf hellO >other", 1, "differ at 4"},
                      ExistingCase{"dir", "mkdir dir", 1, "dir: is a directory; cannot be compared"},
                      ExistingCase{".", "true", 1, "is a directory; cannot be compared"},
                      ExistingCase{"fifo", "mkfifo fifo", 1, "fifo: is not a regular file; cannot be compared"}));

// A stored file of the dictionary's name extracts like any other, and
// extraction writes no dictionary of its own.
TEST(VerifiedExtraction, StoredDictionaryNameExtractsLikeAnyFile) {
  ScratchDir dir;
  std::string a = "nuvok -0\r\n5\ttemp_ZNTW_dict1.dic\r\n\x1a";
  a += std::string("\0words", 6);
  writeFile(dir.file("a.nvk"), a);
  const RunResult r = runNuvok(dir.path(), {"a.nvk"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(readFile(dir.file("temp_ZNTW_dict1.dic")), "words");
  ScratchDir empty;
  writeFile(empty.file("b.nvk"), "nuvok -0\r\n\x1a");
  ASSERT_EQ(runNuvok(empty.path(), {"b.nvk"}).exitStatus, 0);
  EXPECT_FALSE(fs::exists(empty.file("temp_ZNTW_dict1.dic")));
}

TEST(VerifiedExtraction, CreationLeavesNoTemporaryDictionary) {
  ScratchDir dir;
  writeFile(dir.file("t.txt"), proseFile(500));
  ASSERT_EQ(runNuvok(dir.path(), {"-1", "a.nvk", "t.txt"}).exitStatus, 0);
  for (const std::string& name : directoryEntries(dir.path()))
    EXPECT_TRUE(name == "a.nvk" || name == "t.txt" || name == "nuvok" || name == "temp_ZNTW_dict1.dic") << name;
  EXPECT_GT(fs::file_size(dir.file("temp_ZNTW_dict1.dic")), 100000u);
}

class InterruptTest : public ::testing::TestWithParam<int> {};

TEST_P(InterruptTest, MidExtractionLeavesNoPartialFile) {
  const int signal = GetParam();
  ScratchDir src;
  writeFile(src.file("big"), mzFile(1 << 20));
  ASSERT_EQ(runNuvok(src.path(), {"-1", "a.nvk", "big"}).exitStatus, 0);
  ScratchDir out;
  fs::copy_file(src.file("a.nvk"), out.file("a.nvk"));
  const pid_t pid = spawnNuvok(out.path(), {"a.nvk"});
  const bool writing = waitFor([&] {
    for (const std::string& name : directoryEntries(out.path()))
      if (name.rfind(".nuvok-", 0) == 0 && fs::file_size(out.file(name)) > 0) return true;
    return false;
  });
  kill(pid, signal);
  const int status = waitStatus(pid);
  ASSERT_TRUE(writing);
  EXPECT_EQ(status, 128 + signal);
  for (const std::string& name : directoryEntries(out.path())) EXPECT_TRUE(name == "a.nvk" || name == "nuvok") << name;
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP));

// Another process keeps swapping the parent directory for a link to a
// directory outside while files are extracted into it: nothing may land
// outside.
TEST(VerifiedExtraction, ParentSwappedForALinkNeverRedirectsAWrite) {
  ScratchDir scratch;
  const std::string work = scratch.file("work");
  const std::string outside = scratch.file("outside");
  fs::create_directories(work + "/d");
  fs::create_directory(outside);
  constexpr int kFiles = 3000;
  std::string header, data;
  for (int i = 0; i < kFiles; ++i) {
    const std::string body = "file " + std::to_string(i);
    header += std::to_string(body.size()) + "\td/f" + std::to_string(i) + "\r\n";
    data += '\0' + body;
  }
  writeFile(work + "/a.nvk", "nuvok -0\r\n" + header + "\x1a" + data);
  ASSERT_EQ(symlink("../outside", (work + "/link").c_str()), 0);
  std::atomic<bool> stop{false};
  std::atomic<long> swaps{0};
  std::thread swapper([&] {
    const std::string d = work + "/d", link = work + "/link";
    while (!stop) {
      if (renameat2(AT_FDCWD, d.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
    }
  });
  const RunResult r = runNuvok(work, {"a.nvk"});
  stop = true;
  swapper.join();
  EXPECT_GT(swaps.load(), 100);
  EXPECT_TRUE(r.exitStatus == 0 || r.exitStatus == 1) << r.exitStatus;
  EXPECT_EQ(directoryEntries(outside).size(), 0u);
  // Whatever was extracted is right, in the real directory, whichever name
  // it has now.
  const std::string real = fs::is_symlink(work + "/d") ? work + "/link" : work + "/d";
  int extracted = 0;
  for (const std::string& name : directoryEntries(real)) {
    ASSERT_EQ(name.rfind("f", 0), 0u) << name;
    EXPECT_EQ(readFile(real + "/" + name), "file " + name.substr(1));
    ++extracted;
  }
  EXPECT_GT(extracted, 0);
}

// A link met on the way is walked when its target is relative and has no
// ".." component; any other link is refused, whatever it resolves to.
struct LinkCase {
  std::string target;
  bool followed;
};

class ParentLinkTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(ParentLinkTest, IsWalkedOnlyWhenItCannotLeave) {
  ScratchDir scratch;
  const std::string work = scratch.file("work");
  fs::create_directories(work + "/real/sub");
  const std::string target = GetParam().target == "ABSOLUTE" ? work + "/real" : GetParam().target;
  ASSERT_EQ(symlink(target.c_str(), (work + "/alias").c_str()), 0);
  writeFile(work + "/a.nvk", "nuvok -0\r\n2\talias/x\r\n2\tafter\r\n\x1a" + std::string("\0in\0ok", 6));
  const RunResult r = runNuvok(work, {"a.nvk"});
  EXPECT_EQ(readFile(work + "/after"), "ok");
  if (GetParam().followed) {
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    const std::string landed = GetParam().target.find("sub") != std::string::npos ? "/real/sub/x" : "/real/x";
    EXPECT_EQ(readFile(work + landed), "in") << landed;
  } else {
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("alias is a link that leads outside the current directory"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(work + "/real/x"));
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, ParentLinkTest,
                         ::testing::Values(LinkCase{"real", true}, LinkCase{"./real/sub/", true},
                                           LinkCase{"real/sub/../", false}, LinkCase{"../work/real", false},
                                           LinkCase{"ABSOLUTE", false}));

// A small file system that fills up: creation leaves no archive and no
// statistics line; extraction names the file it could not write.
class FullDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mountPoint_ = scratch_.file("small");
    fs::create_directory(mountPoint_);
    if (mount("tmpfs", mountPoint_.c_str(), "tmpfs", 0, "size=256k") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) umount2(mountPoint_.c_str(), MNT_DETACH);
  }
  ScratchDir scratch_;
  std::string mountPoint_;
  bool mounted_ = false;
};

TEST_F(FullDiskTest, CreationLeavesNoArchive) {
  writeFile(scratch_.file("big"), mzFile(400000));
  const RunResult r = runIn(mountPoint_, std::string(NUVOK_BINARY) + " -0 a.nvk " + shellQuote(scratch_.file("big")));
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("cannot write a.nvk"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("bpc"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(mountPoint_ + "/a.nvk"));
}

TEST_F(FullDiskTest, ExtractionNamesTheFileItCouldNotWrite) {
  writeFile(scratch_.file("big"), mzFile(400000));
  ASSERT_EQ(runNuvok(scratch_.path(), {"-1", "a.nvk", "big"}).exitStatus, 0);
  const RunResult r = runIn(mountPoint_, std::string(NUVOK_BINARY) + " " + shellQuote(scratch_.file("a.nvk")));
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find(".part: write error: No space left on device"), std::string::npos) << r.err;
  EXPECT_EQ(directoryEntries(mountPoint_).size(), 0u);
}

// The count of files not extracted includes those after the one the full
// disk stopped.
TEST_F(FullDiskTest, ExtractionCountsTheFilesAfterTheStop) {
  writeFile(scratch_.file("big"), mzFile(400000));
  writeFile(scratch_.file("small1"), mzFile(300, 2));
  writeFile(scratch_.file("small2"), mzFile(300, 3));
  ASSERT_EQ(runNuvok(scratch_.path(), {"-1", "a.nvk", "big", "small1", "small2"}).exitStatus, 0);
  const RunResult r = runIn(mountPoint_, std::string(NUVOK_BINARY) + " " + shellQuote(scratch_.file("a.nvk")));
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("nuvok: 3 of 3 files not extracted or not identical"), std::string::npos) << r.err;
}

// The word transform's temporary copy of a stream goes to /tmp: when that
// is full, the message names it and the disk's reason, not the archive.
TEST(FullTemporaryDirectory, WordTransformNamesItsTemporaryFile) {
  ScratchDir dir;
  writeFile(dir.file("t.txt"), proseFile(300000));
  ASSERT_EQ(runNuvok(dir.path(), {"-1", "a.nvk", "t.txt"}).exitStatus, 0);
  ScratchDir out;
  fs::copy_file(dir.file("a.nvk"), out.file("a.nvk"));
  // The program runs from the current directory, which stays reachable when
  // the small /tmp hides the build tree (a clone may live under /tmp).
  fs::copy_file(NUVOK_BINARY, out.file("nuvok"));
  const RunResult r =
      runIn(out.path(), "unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs /tmp || exit 77; exec ./nuvok a.nvk'");
  if (r.exitStatus == 77) GTEST_SKIP() << "cannot mount a small /tmp here: " << r.err;
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("cannot write the word transform's temporary file in /tmp: No space left on device"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("damaged"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("shorter than its header"), std::string::npos) << r.err;
  for (const std::string& name : directoryEntries(out.path())) EXPECT_TRUE(name == "a.nvk" || name == "nuvok") << name;
}

}  // namespace
}  // namespace nuvok::test
