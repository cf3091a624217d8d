// The public interface: archives written through it are the program's,
// byte for byte; reading verifies every entry; every error is a status with
// a message, never undefined behaviour.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "archive/integrity_record.h"
#include "include/nuvok.h"
#include "tests/support/test_support.h"

namespace nuvok::test {
namespace {

// The fixed default mode and time keep the archive's bytes the same from run to run.
struct Input {
  std::string name;
  std::string bytes;
  uint32_t mode = 0644;
  int64_t mtimeNs = 0;
};

// Sink callback for the writer: `opaque` is the std::string that collects the archive, and 0 tells
// the writer that all bytes were taken.
int appendTo(void* opaque, const void* data, size_t size) {
  static_cast<std::string*>(opaque)->append(static_cast<const char*>(data), size);
  return 0;
}

// Writes an archive of `inputs` through the writer; fails the test on any
// error.
std::string writeArchive(const std::vector<Input>& inputs, int level, int threads = 0, bool bare = false) {
  // The checks here are EXPECT and not ASSERT, because ASSERT returns without a value and does not
  // compile in a function that returns a string.
  nuvok_writer* w = nullptr;
  EXPECT_EQ(nuvok_writer_create(&w, level), NUVOK_OK);
  EXPECT_EQ(nuvok_writer_set(w, NUVOK_PARAM_THREADS, threads), NUVOK_OK);
  EXPECT_EQ(nuvok_writer_set(w, NUVOK_PARAM_BARE, bare), NUVOK_OK);
  std::string out;
  EXPECT_EQ(nuvok_writer_open(w, appendTo, &out), NUVOK_OK);
  for (const Input& in : inputs) {
    const nuvok_entry e{in.name.c_str(), in.bytes.size(), in.mode, in.mtimeNs};
    EXPECT_EQ(nuvok_writer_add_buffer(w, &e, in.bytes.data()), NUVOK_OK) << nuvok_writer_message(w);
  }
  // Adding only announces an entry as far as these tests show; faults of memory, source or sink
  // are reported by finish, so its message is the one worth printing.
  EXPECT_EQ(nuvok_writer_finish(w), NUVOK_OK) << nuvok_writer_message(w);
  EXPECT_EQ(nuvok_writer_bytes_written(w), out.size());
  nuvok_writer_free(w);
  return out;
}

// Source callback for the reader: returns the number of bytes copied, less than asked for near the
// end and 0 from the end on. With 10 bytes, offset 8 and a request for 1000, it copies 2.
long readString(void* opaque, uint64_t offset, void* data, size_t size) {
  const std::string& s = *static_cast<const std::string*>(opaque);
  if (offset >= s.size()) return 0;
  const size_t n = std::min(size, static_cast<size_t>(s.size() - offset));
  std::memcpy(data, s.data() + offset, n);
  return static_cast<long>(n);
}

// Every entry of `archive` read through the reader, with the status of the
// last read of each ("" for a name when reading stopped before it).
struct ReadBack {
  int openStatus;
  std::vector<std::pair<std::string, std::string>> entries;  // name, bytes
  std::vector<std::string> changed;  // entries marked as changed while archived
  int lastStatus = NUVOK_OK;
  std::string message;
};
ReadBack readArchive(const std::string& archive, uint64_t memoryLimit = 0) {
  ReadBack back{};
  nuvok_reader* r = nullptr;
  EXPECT_EQ(nuvok_reader_create(&r), NUVOK_OK);
  EXPECT_EQ(nuvok_reader_set(r, NUVOK_PARAM_MEMORY_LIMIT, static_cast<int64_t>(memoryLimit)), NUVOK_OK);
  back.openStatus = nuvok_reader_open(r, readString, archive.size(), const_cast<std::string*>(&archive));
  if (back.openStatus == NUVOK_OK) {
    nuvok_entry e;
    // Both next and read store into lastStatus. A read that ends with NUVOK_END completes the
    // entry; a changed entry is noted by name and reading goes on; any other status leaves both
    // loops, and the bytes of that entry are dropped. After a full pass lastStatus is NUVOK_END,
    // from next.
    while ((back.lastStatus = nuvok_reader_next(r, &e)) == NUVOK_OK) {
      std::string bytes;
      // A buffer this small makes larger entries take several reads, so the joins between reads
      // are tested too.
      char buffer[1000];
      size_t got = 0;
      while ((back.lastStatus = nuvok_reader_read(r, buffer, sizeof buffer, &got)) == NUVOK_OK) bytes.append(buffer, got);
      if (back.lastStatus == NUVOK_ERROR_CHANGED) {
        back.changed.push_back(e.name);
        continue;
      }
      if (back.lastStatus != NUVOK_END) break;
      back.entries.emplace_back(e.name, bytes);
    }
  }
  // The message is copied into a std::string before the reader that gave it is freed.
  back.message = nuvok_reader_message(r);
  nuvok_reader_free(r);
  return back;
}

// Names, order and bytes must stay as they are, since the stored guard archives are compared with
// them byte for byte. Two of the inputs are text behind "MZ", the first bytes of a DOS or Windows
// executable; with long enough samples the sizes are 65538, 65536 and 32770 bytes.
std::vector<Input> guardInputs() {
  const std::string prose = readFile(dataPath("corpus/prose-brown-fiction.head.txt"));
  const std::string dll = readFile(dataPath("corpus/exe-pe-x64-dll.head.bin"));
  const std::string source = readFile(dataPath("corpus/src-c-sqlite3.head.c"));
  return {{"mz-prose.bin", "MZ" + prose.substr(0, 65536)},
          {"pe-dll.bin", dll.substr(0, 65536)},
          {"mz-source.bin", "MZ" + source.substr(0, 32768)}};
}

// The part of an archive that the format defines: all but the record.
std::string formatPart(const std::string& archive) {
  // An invalid record fails the test but does not stop it; the cut is still made at record.start.
  const IntegrityRecord record = decodeIntegrityRecord(archive);
  EXPECT_EQ(record.status, RecordStatus::Valid);
  return archive.substr(0, static_cast<size_t>(record.start));
}

TEST(LibraryVersion, MatchesTheHeader) {
  // The functions answer from the built library and the macros from the header, so a library and a
  // header that do not belong together show up here.
  EXPECT_EQ(nuvok_version_number(), static_cast<unsigned>(NUVOK_VERSION_NUMBER));
  EXPECT_STREQ(nuvok_version_string(), NUVOK_VERSION_STRING);
  EXPECT_STREQ(nuvok_status_string(NUVOK_ERROR_DAMAGED), "damaged archive");
}

class LibraryGuardTest : public ::testing::TestWithParam<int> {};

// The engine-guard archives, through the writer on one and on two threads,
// and with and without the record.
TEST_P(LibraryGuardTest, WritesTheGuardArchive) {
  const int level = GetParam();
  // The stored archives carry no record. That is why the full archive is compared by its format
  // part, and the bare one as it is.
  const std::string expected = readFile(dataPath("engine-guard/guard-L" + std::to_string(level) + ".nvk"));
  ASSERT_FALSE(expected.empty());
  for (const int threads : {1, 2}) {
    const std::string made = writeArchive(guardInputs(), level, threads);
    // Comparing inside EXPECT_TRUE keeps binary archives out of the test's output; firstDifference
    // describes the mismatch instead.
    EXPECT_TRUE(formatPart(made) == expected) << threads << " threads: " << firstDifference(formatPart(made), expected);
    EXPECT_TRUE(writeArchive(guardInputs(), level, threads, true) == expected) << "bare, " << threads << " threads";
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, LibraryGuardTest, ::testing::Values(1, 4, 8));

TEST(LibraryGolden, WritesTheReferenceArchivesOfABinaryFile) {
  const std::string pe = readFile(dataPath("golden/samples/pe.bin"));
  for (int level = 1; level <= 8; ++level) {
    const std::string expected = readFile(dataPath("golden/archives/pe-L" + std::to_string(level) + ".nvk"));
    const std::string made = writeArchive({{"pe.bin", pe}}, level);
    EXPECT_TRUE(formatPart(made) == expected) << "level " << level << ": " << firstDifference(formatPart(made), expected);
  }
}

// Text goes through the word transform: the writer's archive, record
// included, is the program's for the same files, modes and times.
TEST(LibraryGolden, WritesWhatTheProgramWrites) {
  const std::vector<std::string> names = {"prose.txt", "code.cpp", "empty.txt", "pe.bin", "french.txt", "tiny.txt"};
  for (const int level : {0, 2, 4}) {
    ScratchDir dir;
    std::vector<Input> inputs;
    // The names follow in the same order as in `inputs`, since the order of entries is part of the
    // bytes compared.
    std::vector<std::string> args = {"-" + std::to_string(level), "made.nvk"};
    for (const std::string& name : names) {
      const std::string bytes = readFile(dataPath("golden/samples/" + name));
      writeFile(dir.file(name), bytes);
      // Mode and time are taken from the written file, because the program reads them from there;
      // any other values would make the two archives differ.
      struct stat st;
      ASSERT_EQ(stat(dir.file(name).c_str(), &st), 0);
      // Seconds and nanoseconds join into one count: 1700000000 s and 5 ns give
      // 1700000000000000005.
      inputs.push_back({name, bytes, static_cast<uint32_t>(st.st_mode),
                        static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec});
      args.push_back(name);
    }
    const RunResult r = runNuvok(dir.path(), args);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const std::string expected = readFile(dir.file("made.nvk"));
    const std::string made = writeArchive(inputs, level);
    EXPECT_TRUE(made == expected) << "level " << level << ": " << firstDifference(made, expected);

    // And the reader gives every file back, with its mode and time.
    const ReadBack back = readArchive(expected);
    ASSERT_EQ(back.openStatus, NUVOK_OK) << back.message;
    EXPECT_EQ(back.lastStatus, NUVOK_END) << back.message;
    ASSERT_EQ(back.entries.size(), inputs.size());
    for (const auto& [name, bytes] : back.entries) {
      // Entries are looked up by name, so their order is not tested here; the check of the count
      // above catches one that is missing.
      const auto in = std::find_if(inputs.begin(), inputs.end(), [&](const Input& i) { return i.name == name; });
      ASSERT_NE(in, inputs.end()) << name;
      EXPECT_TRUE(bytes == in->bytes) << name;
    }
  }
}

TEST(LibraryReader, ListsEntriesWithoutDecodingAndSkips) {
  // The first time uses every digit down to the nanosecond, and the second lies before 1970, so a
  // loss of precision or of the sign would be seen.
  const std::vector<Input> inputs = {{"a.txt", std::string(5000, 'a') + " the end\n", 0600, 1234567890123456789},
                                     {"b.bin", "MZ\x01\x02\x03", 0755, -5}};
  const std::string archive = writeArchive(inputs, 1);
  nuvok_reader* r = nullptr;
  ASSERT_EQ(nuvok_reader_create(&r), NUVOK_OK);
  // The const_cast only fits the string to the callback's void pointer; readString does not write
  // to it.
  ASSERT_EQ(nuvok_reader_open(r, readString, archive.size(), const_cast<std::string*>(&archive)), NUVOK_OK);
  EXPECT_EQ(nuvok_reader_level(r), 1);
  EXPECT_EQ(nuvok_reader_has_record(r), 1);
  ASSERT_EQ(nuvok_reader_entry_count(r), 2u);
  nuvok_entry e;
  // Entries can be asked for by index before any call of next. With two entries, 0 and 1 are valid
  // and 2 is the first index refused.
  ASSERT_EQ(nuvok_reader_entry(r, 1, &e), NUVOK_OK);
  EXPECT_STREQ(e.name, "b.bin");
  EXPECT_EQ(e.size, 5u);
  EXPECT_EQ(e.mode, 0755u);
  EXPECT_EQ(e.mtime_ns, -5);
  EXPECT_EQ(nuvok_reader_entry(r, 2, &e), NUVOK_ERROR_PARAMETER);
  // Skipping the first entry still verifies it; the second reads in full.
  ASSERT_EQ(nuvok_reader_next(r, &e), NUVOK_OK);
  EXPECT_STREQ(e.name, "a.txt");
  EXPECT_EQ(e.mtime_ns, 1234567890123456789);
  EXPECT_EQ(nuvok_reader_skip(r), NUVOK_END);
  ASSERT_EQ(nuvok_reader_next(r, &e), NUVOK_OK);
  char bytes[16];
  size_t got = 0;
  // The 16-byte buffer holds all 5 bytes, so one read gives the whole entry. The end is reported
  // by a further read, with a count of 0.
  ASSERT_EQ(nuvok_reader_read(r, bytes, sizeof bytes, &got), NUVOK_OK);
  EXPECT_EQ(std::string(bytes, got), "MZ\x01\x02\x03");
  EXPECT_EQ(nuvok_reader_read(r, bytes, sizeof bytes, &got), NUVOK_END);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(nuvok_reader_next(r, &e), NUVOK_END);
  nuvok_reader_free(r);
}

TEST(LibraryReader, RefusesDamageAndBadInput) {
  const std::string text = readFile(dataPath("golden/samples/prose.txt"));
  const std::string archive = writeArchive({{"one.txt", text}, {"two.txt", text.substr(0, 999)}}, 2);
  // The header ends with byte 26, so the coded data starts one byte after it.
  const size_t streamStart = archive.find('\x1a') + 1;
  struct Case {
    const char* what;
    std::string bytes;
    int openStatus;
  };
  std::string flippedStream = archive;
  // XOR with a nonzero mask changes the byte whatever its value, so the copy surely differs from
  // the archive.
  flippedStream[streamStart + 40] ^= 0x10;
  std::string flippedHeader = archive;
  flippedHeader[archive.find("one.txt")] = 'O';
  std::string flippedRecord = archive;
  // Counted from the end, where the record lies, so the position does not depend on how long the
  // coded data is.
  flippedRecord[archive.size() - 30] ^= 1;
  // Each case must be refused at opening, before any entry is given. The cut at streamStart - 3
  // takes away byte 26 and the two bytes before it, so the header has no end.
  const Case cases[] = {
      {"a byte of the coded data", flippedStream, NUVOK_ERROR_DAMAGED},
      {"a byte of a stored name", flippedHeader, NUVOK_ERROR_DAMAGED},
      {"a byte of the record", flippedRecord, NUVOK_ERROR_DAMAGED},
      {"cut inside the record", archive.substr(0, archive.size() - 10), NUVOK_ERROR_DAMAGED},
      {"cut inside the header", archive.substr(0, streamStart - 3), NUVOK_ERROR_DAMAGED},
      {"not an archive", "hello world\n", NUVOK_ERROR_FORMAT},
      {"empty", "", NUVOK_ERROR_FORMAT},
  };
  for (const Case& c : cases) {
    const ReadBack back = readArchive(c.bytes);
    EXPECT_EQ(back.openStatus, c.openStatus) << c.what << ": " << back.message;
    EXPECT_FALSE(back.message.empty()) << c.what;
    EXPECT_TRUE(back.entries.empty()) << c.what;
  }
  // A bare archive cannot be checked at opening: the damage shows when the
  // entry is decoded, and nothing after it is given.
  std::string bare = writeArchive({{"one.txt", text}, {"two.txt", text.substr(0, 999)}}, 2, 0, true);
  // The offset was found in the archive with a record, and it fits here because leaving out the
  // record does not change the bytes before it.
  bare[streamStart + 40] ^= 0x10;
  const ReadBack back = readArchive(bare);
  ASSERT_EQ(back.openStatus, NUVOK_OK);
  EXPECT_EQ(back.lastStatus, NUVOK_ERROR_DAMAGED) << back.message;
  EXPECT_TRUE(back.entries.empty());
}

TEST(LibraryReader, MemoryLimitRefusesBeforeAllocating) {
  const std::string archive = writeArchive({{"x", "MZ small"}}, 6);
  // One byte below the need is refused and exactly the need is accepted, which pins the comparison
  // at its boundary.
  const ReadBack refused = readArchive(archive, nuvok_level_memory(6) - 1);
  EXPECT_EQ(refused.openStatus, NUVOK_ERROR_MEMORY_LIMIT);
  EXPECT_NE(refused.message.find("level 6 needs"), std::string::npos) << refused.message;
  const ReadBack allowed = readArchive(archive, nuvok_level_memory(6));
  EXPECT_EQ(allowed.openStatus, NUVOK_OK) << allowed.message;
  ASSERT_EQ(allowed.entries.size(), 1u);

  nuvok_writer* w = nullptr;
  ASSERT_EQ(nuvok_writer_create(&w, 5), NUVOK_OK);
  // Half of what level 5 needs. Opening and adding still succeed; the refusal comes from finish,
  // and the empty output shows that not even a header was written before it.
  ASSERT_EQ(nuvok_writer_set(w, NUVOK_PARAM_MEMORY_LIMIT, static_cast<int64_t>(nuvok_level_memory(5) / 2)), NUVOK_OK);
  std::string out;
  ASSERT_EQ(nuvok_writer_open(w, appendTo, &out), NUVOK_OK);
  const nuvok_entry e{"x", 3, 0644, 0};
  ASSERT_EQ(nuvok_writer_add_buffer(w, &e, "abc"), NUVOK_OK);
  EXPECT_EQ(nuvok_writer_finish(w), NUVOK_ERROR_MEMORY_LIMIT);
  EXPECT_TRUE(out.empty());
  nuvok_writer_free(w);
}

TEST(LibraryErrors, CallsOutOfOrder) {
  nuvok_writer* w = nullptr;
  // Level 10 is out of range, and the handle must still be null after the refusal, so there is
  // nothing to free.
  EXPECT_EQ(nuvok_writer_create(&w, 10), NUVOK_ERROR_PARAMETER);
  EXPECT_EQ(w, nullptr);
  ASSERT_EQ(nuvok_writer_create(&w, 1), NUVOK_OK);
  const nuvok_entry e{"x", 3, 0644, 0};
  // A refused call must not spoil the writer: the same object is opened and finished normally
  // below.
  EXPECT_EQ(nuvok_writer_finish(w), NUVOK_ERROR_ORDER);  // no output yet
  std::string out;
  ASSERT_EQ(nuvok_writer_open(w, appendTo, &out), NUVOK_OK);
  EXPECT_EQ(nuvok_writer_open(w, appendTo, &out), NUVOK_ERROR_ORDER);
  ASSERT_EQ(nuvok_writer_add_buffer(w, &e, "abc"), NUVOK_OK);
  EXPECT_EQ(nuvok_writer_set(w, NUVOK_PARAM_LEVEL, 2), NUVOK_ERROR_ORDER);
  ASSERT_EQ(nuvok_writer_finish(w), NUVOK_OK);
  // This copy lets the check below show that the refused calls after finish added nothing to the
  // output. It also serves as the archive for the reader's half of the test.
  const std::string finished = out;
  EXPECT_EQ(nuvok_writer_add_buffer(w, &e, "abc"), NUVOK_ERROR_ORDER);
  EXPECT_EQ(nuvok_writer_finish(w), NUVOK_ERROR_ORDER);
  EXPECT_STRNE(nuvok_writer_message(w), "");
  EXPECT_EQ(out, finished);
  nuvok_writer_free(w);

  nuvok_reader* r = nullptr;
  ASSERT_EQ(nuvok_reader_create(&r), NUVOK_OK);
  nuvok_entry got;
  char buffer[4];
  size_t n = 0;
  // The reader too must survive calls made too early, since it is opened just after these two.
  EXPECT_EQ(nuvok_reader_next(r, &got), NUVOK_ERROR_ORDER);
  EXPECT_EQ(nuvok_reader_read(r, buffer, sizeof buffer, &n), NUVOK_ERROR_ORDER);
  ASSERT_EQ(nuvok_reader_open(r, readString, finished.size(), const_cast<std::string*>(&finished)), NUVOK_OK);
  EXPECT_EQ(nuvok_reader_read(r, buffer, sizeof buffer, &n), NUVOK_ERROR_ORDER);  // before next
  EXPECT_EQ(nuvok_reader_open(r, readString, finished.size(), const_cast<std::string*>(&finished)), NUVOK_ERROR_ORDER);
  EXPECT_EQ(nuvok_reader_set(r, NUVOK_PARAM_THREADS, 1), NUVOK_ERROR_ORDER);
  nuvok_reader_free(r);
  // Freeing null must do nothing, so callers can clean up without testing the pointer.
  nuvok_writer_free(nullptr);
  nuvok_reader_free(nullptr);
}

TEST(LibraryErrors, FailingSinkAndSources) {
  // A sink that fails after 20 bytes (level 0 has no model to stop).
  struct Sink {
    size_t taken = 0;
  };
  // A lambda without captures converts to a plain function pointer, which the C interface needs;
  // its state therefore travels through `opaque`.
  auto failing = [](void* opaque, const void*, size_t size) -> int {
    Sink& s = *static_cast<Sink*>(opaque);
    // A write that would pass 20 bytes is refused whole and not counted: with 18 taken, 3 more
    // fail and `taken` stays 18.
    if (s.taken + size > 20) return -1;
    s.taken += size;
    return 0;
  };
  nuvok_writer* w = nullptr;
  const std::string text(100000, 'q');
  const nuvok_entry e{"q.txt", text.size(), 0644, 0};
  // Both levels must report the sink's failure as a write error from finish, although opening and
  // adding succeeded.
  for (const int level : {0, 1}) {
    Sink sink;
    ASSERT_EQ(nuvok_writer_create(&w, level), NUVOK_OK);
    ASSERT_EQ(nuvok_writer_open(w, failing, &sink), NUVOK_OK);
    ASSERT_EQ(nuvok_writer_add_buffer(w, &e, text.data()), NUVOK_OK);
    EXPECT_EQ(nuvok_writer_finish(w), NUVOK_ERROR_WRITE) << level;
    EXPECT_STRNE(nuvok_writer_message(w), "");
    nuvok_writer_free(w);
  }

  // A source that gives fewer bytes than its size: the archive is complete
  // and says so in its status; the stored bytes are padded with 255.
  struct Short {
    // The text is 12 bytes long, while the entry below declares 20, so the source runs out 8 bytes
    // early.
    std::string bytes;
  } shortSource{"MZ only nine"};
  auto shortRead = [](void* opaque, uint64_t offset, void* data, size_t size) -> long {
    const std::string& s = static_cast<Short*>(opaque)->bytes;
    if (offset >= s.size()) return 0;
    const size_t n = std::min(size, static_cast<size_t>(s.size() - offset));
    std::memcpy(data, s.data() + offset, n);
    return static_cast<long>(n);
  };
  std::string out;
  ASSERT_EQ(nuvok_writer_create(&w, 1), NUVOK_OK);
  ASSERT_EQ(nuvok_writer_open(w, appendTo, &out), NUVOK_OK);
  const nuvok_entry longer{"short.bin", 20, 0644, 0};
  // A good entry behind the short one shows that the padding keeps the archive in step.
  const nuvok_entry after{"after.bin", 8, 0644, 0};
  ASSERT_EQ(nuvok_writer_add_source(w, &longer, shortRead, &shortSource), NUVOK_OK);
  ASSERT_EQ(nuvok_writer_add_buffer(w, &after, "MZ after"), NUVOK_OK);
  // This status does not mean that the output is useless: `out` holds a complete archive, which is
  // read back below.
  EXPECT_EQ(nuvok_writer_finish(w), NUVOK_ERROR_CHANGED);
  EXPECT_NE(std::string(nuvok_writer_message(w)).find("short.bin"), std::string::npos);
  nuvok_writer_free(w);
  // The changed entry is marked: never called good; the one after it is.
  const ReadBack back = readArchive(out);
  ASSERT_EQ(back.openStatus, NUVOK_OK) << back.message;
  EXPECT_EQ(back.changed, std::vector<std::string>{"short.bin"});
  ASSERT_EQ(back.entries.size(), 1u);
  EXPECT_EQ(back.entries[0].first, "after.bin");
  EXPECT_EQ(back.entries[0].second, "MZ after");
  // The program too keeps it from its stored name.
  ScratchDir dir;
  writeFile(dir.file("short.nvk"), out);
  // The program reports the changed entry with exit status 1, yet still extracts the good entry
  // after it.
  const RunResult x = runNuvok(dir.path(), {"-x", "-C", dir.path(), "short.nvk"});
  EXPECT_EQ(x.exitStatus, 1);
  EXPECT_NE(x.err.find("changed while it was being archived"), std::string::npos) << x.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("short.bin")));
  EXPECT_EQ(readFile(dir.file("after.bin")), "MZ after");

  // A source that fails.
  auto broken = [](void*, uint64_t, void*, size_t) -> long { return -1; };
  for (const int level : {0, 1}) {
    ASSERT_EQ(nuvok_writer_create(&w, level), NUVOK_OK);
    ASSERT_EQ(nuvok_writer_open(w, appendTo, &out), NUVOK_OK);
    // Adding succeeds even with a source that always fails; the read error is reported by finish.
    ASSERT_EQ(nuvok_writer_add_source(w, &longer, broken, nullptr), NUVOK_OK);
    EXPECT_EQ(nuvok_writer_finish(w), NUVOK_ERROR_READ) << level;
    nuvok_writer_free(w);
  }

  // An archive whose source fails while it is read.
  const std::string archive = writeArchive({{"x", "MZ bytes"}}, 1);
  nuvok_reader* r = nullptr;
  ASSERT_EQ(nuvok_reader_create(&r), NUVOK_OK);
  // Opening already reads from the source, so the failure shows there and not at the first entry.
  EXPECT_EQ(nuvok_reader_open(r, broken, archive.size(), nullptr), NUVOK_ERROR_READ);
  nuvok_reader_free(r);

  // Names and sizes the format cannot hold.
  ASSERT_EQ(nuvok_writer_create(&w, 1), NUVOK_OK);
  // A line feed ends a header line, so a name that contains one would be read back as two lines.
  const nuvok_entry badName{"two\nlines", 1, 0644, 0};
  EXPECT_EQ(nuvok_writer_add_buffer(w, &badName, "x"), NUVOK_ERROR_LIMIT);
  // 2147483648 is one more than a signed 32-bit integer can hold. The source given always fails,
  // so the limit status shows that the size itself was refused.
  const nuvok_entry tooLarge{"big", uint64_t{1} << 31, 0644, 0};
  EXPECT_EQ(nuvok_writer_add_source(w, &tooLarge, broken, nullptr), NUVOK_ERROR_LIMIT);
  nuvok_writer_free(w);
}

TEST(LibraryThreads, SeparateObjectsOnSeparateThreads) {
  const std::vector<Input> inputs = guardInputs();
  // Made on one thread, while the writers below use two each and run at the same time; equal bytes
  // show that neither the thread count nor the neighbours affect the result.
  const std::string expected = writeArchive(inputs, 2, 1);
  std::string made[3];
  std::vector<std::thread> threads;
  // Each thread writes only its own string and shares `inputs` for reading. The references stay
  // valid because all threads are joined before the results are used.
  for (std::string& m : made) threads.emplace_back([&m, &inputs] { m = writeArchive(inputs, 2, 2); });
  for (std::thread& t : threads) t.join();
  for (const std::string& m : made) EXPECT_TRUE(m == expected) << firstDifference(m, expected);
  ReadBack back[3];
  // The threads must be joined before this, since destroying a joinable std::thread ends the
  // process.
  threads.clear();
  for (ReadBack& b : back) threads.emplace_back([&b, &expected] { b = readArchive(expected); });
  for (std::thread& t : threads) t.join();
  for (const ReadBack& b : back) {
    // An ASSERT, because the loop below indexes b.entries by the number of inputs.
    ASSERT_EQ(b.entries.size(), inputs.size()) << b.message;
    for (size_t i = 0; i < inputs.size(); ++i) EXPECT_TRUE(b.entries[i].second == inputs[i].bytes) << i;
  }
}

TEST(LibraryOneShot, PacksAndUnpacks) {
  const std::string text = readFile(dataPath("golden/samples/manual.txt"));
  // The third block has its length given, since the constructor would otherwise stop at the first
  // zero byte and lose both zeros.
  for (const std::string& bytes : {text, std::string(), std::string("MZ\0\0", 4)}) {
    for (const int level : {0, 3}) {
      void* archive = nullptr;
      size_t archiveSize = 0;
      ASSERT_EQ(nuvok_pack(bytes.data(), bytes.size(), "block", level, &archive, &archiveSize), NUVOK_OK);
      void* back = nullptr;
      size_t size = 0;
      ASSERT_EQ(nuvok_unpack(archive, archiveSize, 0, &back, &size), NUVOK_OK);
      EXPECT_TRUE(std::string(static_cast<char*>(back), size) == bytes) << bytes.size() << " bytes, level " << level;
      // The blocks that pack and unpack hand out belong to the caller and go back through
      // nuvok_free.
      nuvok_free(back);
      // Damaged: nothing comes back.
      static_cast<char*>(archive)[archiveSize / 2] ^= 4;
      // A pointer that is not null beforehand, so that the null found afterwards must have been
      // set by the failing call.
      back = reinterpret_cast<void*>(1);
      EXPECT_LT(nuvok_unpack(archive, archiveSize, 0, &back, &size), 0);
      EXPECT_EQ(back, nullptr);
      nuvok_free(archive);
    }
  }
  // The one-shot form returns a single block, so an archive of two entries is refused although it
  // is intact.
  const std::string two = writeArchive({{"a", "MZ"}, {"b", "MZ"}}, 1);
  void* back = nullptr;
  size_t size = 0;
  EXPECT_EQ(nuvok_unpack(two.data(), two.size(), 0, &back, &size), NUVOK_ERROR_FORMAT);
}

TEST(LibraryDescriptors, WritesAndReadsFiles) {
  ScratchDir dir;
  const std::string path = dir.file("fd.nvk");
  // O_EXCL makes the open fail if the file already exists, so the archive surely starts out empty.
  const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  nuvok_writer* w = nullptr;
  ASSERT_EQ(nuvok_writer_create(&w, 1), NUVOK_OK);
  ASSERT_EQ(nuvok_writer_open_fd(w, fd), NUVOK_OK);
  const std::string text = "a line of text, and another line of text\n";
  const nuvok_entry e{"t.txt", text.size(), 0644, 0};
  ASSERT_EQ(nuvok_writer_add_buffer(w, &e, text.data()), NUVOK_OK);
  ASSERT_EQ(nuvok_writer_finish(w), NUVOK_OK);
  nuvok_writer_free(w);
  // The test opened the descriptor and closes it itself, once the writer is gone and before the
  // program reads the file.
  close(fd);
  const RunResult x = runNuvok(dir.path(), {"-x", "-C", dir.path(), "fd.nvk"});
  ASSERT_EQ(x.exitStatus, 0) << x.err;
  EXPECT_EQ(readFile(dir.file("t.txt")), text);

  // A new descriptor starts at offset 0 and is open for reading, which the one used for writing
  // was not.
  const int in = open(path.c_str(), O_RDONLY);
  ASSERT_GE(in, 0);
  nuvok_reader* r = nullptr;
  ASSERT_EQ(nuvok_reader_create(&r), NUVOK_OK);
  ASSERT_EQ(nuvok_reader_open_fd(r, in), NUVOK_OK);
  nuvok_entry got;
  ASSERT_EQ(nuvok_reader_next(r, &got), NUVOK_OK);
  // The text has 41 bytes, so the first read returns all of it and the second only reports the
  // end.
  std::string bytes(100, '\0');
  size_t n = 0;
  ASSERT_EQ(nuvok_reader_read(r, bytes.data(), bytes.size(), &n), NUVOK_OK);
  EXPECT_EQ(bytes.substr(0, n), text);
  EXPECT_EQ(nuvok_reader_read(r, bytes.data(), bytes.size(), &n), NUVOK_END);
  nuvok_reader_free(r);
  close(in);
}

}  // namespace
}  // namespace nuvok::test
