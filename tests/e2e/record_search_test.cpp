// Finding the integrity record whatever else is damaged: a header whose end
// byte is gone, bytes appended after the record, a forged trailer on a huge
// file. A record that is there but cannot be used never lets a file take
// its stored name unverified; without a record, a file that cannot be
// decoded stops the run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/terminal_run.h"
#include "tests/support/test_support.h"

namespace nuvok::test {
namespace {

namespace fs = std::filesystem;

std::string words(size_t size, unsigned seed) {
  const char* list[] = {"stone", "water", "field", "light", "under", "over", "green", "slow", "house", "night"};
  std::string text;
  for (unsigned i = 0; text.size() < size; ++i) text += std::string(list[(i * 3 + seed + i / 7) % 10]) + (i % 9 ? " " : ".\n");
  return text.substr(0, size);
}

std::string binaryBytes(size_t size, unsigned seed) {
  std::string s(size, '\0');
  uint32_t x = seed * 2654435761u + 7;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 16);
    if (s[i] == '\x1a') s[i] = 'x';  // no byte 26 in the stored bytes (level 0)
  }
  return s;
}

std::vector<std::string> entriesOf(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

// Three small files archived in `dir`; `mtimeNs` is every file's time.
struct Archived {
  std::vector<std::pair<std::string, std::string>> files;
  std::string archive;
  size_t headerEnd = 0;    // the offset of the header's byte 26
  size_t recordStart = 0;  // the offset of the record (the archive's size with --bare)
};

Archived makeArchive(const ScratchDir& dir, const std::string& level, unsigned seed, int64_t mtimeNs,
                     bool bare = false) {
  Archived a;
  a.files = {{"a.txt", words(160 + seed, seed)}, {"b.bin", binaryBytes(60, seed)}, {"c.txt", words(90, seed + 5)}};
  std::vector<std::string> args;
  if (bare) args.push_back("--bare");
  args.insert(args.end(), {"-" + level, "a.nvk"});
  fs::remove(dir.file("a.nvk"));
  for (const auto& [name, bytes] : a.files) {
    writeFile(dir.file(name), bytes);
    const struct timespec times[2] = {{0, UTIME_OMIT},
                                      {static_cast<time_t>(mtimeNs / 1000000000), static_cast<long>(mtimeNs % 1000000000)}};
    utimensat(AT_FDCWD, dir.file(name).c_str(), times, 0);
    args.push_back(name);
  }
  const RunResult r = runNuvok(dir.path(), args);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  a.archive = readFile(dir.file("a.nvk"));
  a.headerEnd = a.archive.find('\x1a');
  a.recordStart = bare ? a.archive.size() : a.archive.size() - (52 + 28 * a.files.size());
  return a;
}

// Extracts `bytes` as a.nvk in a fresh directory. Checks that every file
// left there is one of `a`'s under its own name with its own bytes, and
// nothing else is; returns the run and the names extracted.
struct Extracted {
  RunResult run;
  std::vector<std::string> names;
};

Extracted extract(const Archived& a, const std::string& bytes, const std::string& what,
                  const std::vector<std::string>& args = {"a.nvk"}) {
  ScratchDir out;
  writeFile(out.file("a.nvk"), bytes);
  Extracted e{runNuvok(out.path(), args), {}};
  for (const std::string& name : entriesOf(out.path())) {
    if (name == "a.nvk" || name == "nuvok") continue;
    bool known = false;
    for (const auto& [stored, original] : a.files) {
      if (name != stored) continue;
      known = true;
      EXPECT_TRUE(readFile(out.file(name)) == original) << what << ": wrong " << name;
    }
    EXPECT_TRUE(known) << what << ": left " << name << "\n" << e.run.err;
    if (known) e.names.push_back(name);
  }
  return e;
}

// A byte 26 inside the record (from the files' time), and none between the
// header's end and the record: a flipped end byte makes the header reader
// run on into the record, which must still be found and make the whole
// archive fail as damaged.
TEST(RecordSearch, FlippedHeaderEndExtractsNothing) {
  for (const char* level : {"0", "1", "4"}) {
    ScratchDir src;
    Archived a;
    for (unsigned seed = 0; seed < 40; ++seed) {
      // The low byte of the time is 26.
      const int64_t seconds = 1700000000 + seed * 1000;
      const int64_t time = seconds * 1000000000 + ((26 - seconds * 1000000000) % 256 + 256) % 256;
      a = makeArchive(src, level, seed, time);
      const size_t next = a.archive.find('\x1a', a.headerEnd + 1);
      if (next != std::string::npos && next >= a.recordStart) break;
    }
    const size_t next = a.archive.find('\x1a', a.headerEnd + 1);
    ASSERT_TRUE(next != std::string::npos && next >= a.recordStart) << "level " << level << ": no fixture";
    for (int bit = 0; bit < 8; ++bit) {
      std::string damaged = a.archive;
      damaged[a.headerEnd] = static_cast<char>(damaged[a.headerEnd] ^ (1 << bit));
      const std::string what = std::string("level ") + level + " bit " + std::to_string(bit);
      for (const std::vector<std::string>& args : {std::vector<std::string>{"a.nvk"}, {"-t", "a.nvk"}}) {
        const Extracted e = extract(a, damaged, what, args);
        EXPECT_EQ(e.run.exitStatus, 1) << what << "\n" << e.run.err;
        EXPECT_TRUE(e.names.empty()) << what << "\n" << e.run.out;
        EXPECT_NE(e.run.err.find("damaged"), std::string::npos) << what << "\n" << e.run.err;
        EXPECT_EQ(e.run.out.find("verified"), std::string::npos) << what << "\n" << e.run.out;
      }
    }
  }
}

// Bytes after the record, a second archive after the first: the record is
// still found and used. A stored byte damaged as well (at level 0 it
// decodes without any other sign) never takes its name.
struct AppendCase {
  std::string name;
  std::string level;
  size_t appended;  // bytes of 0x5a appended; 0: a second archive
  bool damageFirstFile;
  std::string says;
};

void PrintTo(const AppendCase& c, std::ostream* os) { *os << c.name; }

class AppendedBytesTest : public ::testing::TestWithParam<AppendCase> {};

TEST_P(AppendedBytesTest, NeverTurnVerificationOff) {
  const AppendCase& c = GetParam();
  ScratchDir src;
  const Archived a = makeArchive(src, c.level, 1, 1700000000000000000);
  std::string bytes = a.archive;
  if (c.damageFirstFile) {
    const size_t at = a.headerEnd + 20;  // inside the first file's stored bytes
    bytes[at] = static_cast<char>(bytes[at] ^ 0x04);
  }
  if (c.appended > 0) {
    bytes += std::string(c.appended, '\x5a');
  } else {
    ScratchDir other;
    bytes += makeArchive(other, c.level, 2, 1600000000000000000).archive;
  }
  const Extracted e = extract(a, bytes, c.name);
  EXPECT_EQ(e.run.exitStatus, 1) << e.run.err;
  EXPECT_NE(e.run.err.find(c.says), std::string::npos) << e.run.err;
  EXPECT_EQ(e.run.err.find("carries no checksums"), std::string::npos) << e.run.err;
  if (c.damageFirstFile) {
    const std::string first = headerEntries(a.archive).front().second;
    EXPECT_EQ(std::count(e.names.begin(), e.names.end(), first), 0) << e.run.out;
    EXPECT_NE(e.run.err.find(first + ": "), std::string::npos) << e.run.err;
  } else {
    EXPECT_EQ(e.names.size(), 3u) << e.run.out << e.run.err;
  }
  // Listing takes the record's columns and fails the same way.
  ScratchDir list;
  writeFile(list.file("a.nvk"), bytes);
  const RunResult l = runNuvok(list.path(), {"--list", "a.nvk"});
  EXPECT_EQ(l.exitStatus, 1);
  EXPECT_NE(l.out.find("-rw"), std::string::npos) << l.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppendedBytesTest,
    ::testing::Values(AppendCase{"nine", "0", 9, false, "9 bytes follow its integrity record"},
                      AppendCase{"thousand", "4", 1000, false, "1000 bytes follow its integrity record"},
                      AppendCase{"second_archive", "1", 0, false, "bytes follow its integrity record"},
                      AppendCase{"nine_and_a_damaged_byte", "0", 9, true, "is damaged (coded data)"},
                      AppendCase{"second_archive_and_a_damaged_byte", "0", 0, true, "is damaged (coded data)"}),
    [](const ::testing::TestParamInfo<AppendCase>& info) { return info.param.name; });

// Without a record: once a file cannot be decoded (its transformed stream
// is damaged), the files after it are not extracted.
TEST(RecordSearch, BareArchiveStopsAfterAFileThatCannotBeDecoded) {
  for (const char* level : {"0", "4"}) {
    ScratchDir src;
    const Archived a = makeArchive(src, level, 3, 1700000000000000000, true);
    int undecodable = 0;
    const auto header = headerEntries(a.archive);
    for (size_t at = a.headerEnd + 2; at < a.headerEnd + 42; at += 2) {
      std::string damaged = a.archive;
      damaged[at] = static_cast<char>(damaged[at] ^ 0x21);
      const std::string what = std::string("level ") + level + " byte " + std::to_string(at);
      ScratchDir out;
      writeFile(out.file("a.nvk"), damaged);
      const RunResult r = runNuvok(out.path(), {"a.nvk"});
      const size_t failedAt = r.err.find(": not extracted, ");
      if (failedAt == std::string::npos || r.err.find("truncated") != std::string::npos) continue;
      // The file that failed, and those stored after it.
      const size_t nameStart = r.err.rfind("nuvok: ", failedAt) + 7;
      const std::string failed = r.err.substr(nameStart, failedAt - nameStart);
      size_t position = 0;
      while (position < header.size() && header[position].second != failed) ++position;
      if (position + 1 >= header.size()) continue;  // the last file: nothing after it
      ++undecodable;
      EXPECT_EQ(r.exitStatus, 1) << what;
      for (size_t later = position + 1; later < header.size(); ++later)
        EXPECT_FALSE(fs::exists(out.file(header[later].second))) << what << ": " << header[later].second << "\n"
                                                                 << r.err;
      EXPECT_TRUE(r.err.find("the files after " + failed + " cannot be trusted") != std::string::npos ||
                  r.err.find("the files after " + failed + " cannot be found") != std::string::npos)
          << what << r.err;
      EXPECT_NE(r.err.find(" of 3 files not extracted"), std::string::npos) << r.err;
    }
    EXPECT_GT(undecodable, 0) << "level " << level << ": no flip made a file before the last undecodable";
  }
}

// A forged trailer on a large sparse file claims a record as long as the
// file: listing, testing and extracting read a few bytes of it and never
// allocate its length.
TEST(RecordSearch, ForgedTrailerLengthAllocatesNothing) {
  ScratchDir dir;
  constexpr int64_t kSize = int64_t{1} << 30;
  std::string start = "nuvok -0\r\n1\tx\r\n\x1a";
  start += std::string("\0y", 2);
  writeFile(dir.file("a.nvk"), start);
  ASSERT_EQ(truncate(dir.file("a.nvk").c_str(), kSize), 0);
  // The trailer: the length of everything after the header, the hash, the
  // version and the tag.
  std::string trailer;
  const uint64_t length = static_cast<uint64_t>(kSize) - start.size() + 2;
  for (int i = 0; i < 8; ++i) trailer += static_cast<char>((length >> (8 * i)) & 255);
  trailer += std::string(8, '\x11') + "\x01NVKCHECK";
  ASSERT_EQ(trailer.size(), 25u);
  const int fd = open(dir.file("a.nvk").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, trailer.data(), trailer.size(), kSize - 25), 25);
  close(fd);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--list", "a.nvk"}, {"-t", "a.nvk"}, {"--memory-limit", "64M", "a.nvk"}}) {
    const RunResult r = runNuvok(dir.path(), args);
    EXPECT_EQ(r.exitStatus, 1) << args[0] << "\n" << r.err;
    EXPECT_NE(r.err.find("integrity record of a.nvk is damaged"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.file("x")));
  }
  struct rusage usage;
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  // ru_maxrss is in KiB: far below the file's 1 GiB.
  EXPECT_LT(usage.ru_maxrss, 300 * 1024) << "peak resident set of a run: " << usage.ru_maxrss << " KiB";
}

// --salvage: what decodes comes out under marked names, never under the
// stored ones, and the run still fails.
TEST(RecordSearch, SalvageWritesMarkedNamesOnly) {
  ScratchDir src;
  const Archived a = makeArchive(src, "1", 5, 1700000000000000000);
  // A record entry's time damaged: the record's own hash fails.
  std::string damaged = a.archive;
  damaged[a.recordStart + 11 + 24] = static_cast<char>(damaged[a.recordStart + 11 + 24] ^ 0x40);
  ScratchDir out;
  writeFile(out.file("a.nvk"), damaged);
  const RunResult r = runNuvok(out.path(), {"--salvage", "a.nvk"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("is damaged (its checksum does not match); salvaging, unverified, as NAME.unverified"),
            std::string::npos)
      << r.err;
  for (const auto& [name, bytes] : a.files) {
    EXPECT_FALSE(fs::exists(out.file(name))) << name;
    EXPECT_TRUE(readFile(out.file(name + ".unverified")) == bytes) << name << "\n" << r.out << r.err;
  }
  EXPECT_EQ(entriesOf(out.path()).size(), 2u + a.files.size());  // the archive and the program beside them
  // Without the option nothing is extracted.
  ScratchDir plain;
  writeFile(plain.file("a.nvk"), damaged);
  const RunResult p = runNuvok(plain.path(), {"a.nvk"});
  EXPECT_EQ(p.exitStatus, 1);
  EXPECT_EQ(entriesOf(plain.path()).size(), 2u) << p.out;
}

// A header that fails the record's header hash, its sizes and line count
// intact (a name changed): listing fails and says why.
TEST(RecordSearch, ListingFailsOnAHeaderThatFailsItsChecksum) {
  ScratchDir src;
  const Archived a = makeArchive(src, "1", 4, 1700000000000000000);
  std::string damaged = a.archive;
  const size_t at = damaged.find("b.bin");
  ASSERT_NE(at, std::string::npos);
  damaged[at] = 'q';
  ScratchDir dir;
  writeFile(dir.file("a.nvk"), damaged);
  const RunResult r = runNuvok(dir.path(), {"--list", "a.nvk"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("a.nvk is damaged (header): it does not match its checksum"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("q.bin"), std::string::npos) << r.out;
}

// Names from a hostile archive reach standard error too: on a terminal,
// their control bytes are escaped there as on standard output.
TEST(RecordSearch, StoredNamesAreEscapedOnAStandardErrorTerminal) {
  ScratchDir dir;
  const std::string esc = "\x1b]0;owned\x07";
  // A name with a ".." component (refused), one with a leading slash
  // (stripped), and one whose bytes do not match its record... without a
  // record: one that cannot be decoded.
  std::string header = "2\t" + esc + "/../x\r\n2\t/" + esc + "y\r\n";
  std::string data = std::string("\0ab", 3) + std::string("\0cd", 3);
  writeFile(dir.file("a.nvk"), "nuvok -0\r\n" + header + "\x1a" + data);
  const RunResult r = runOnTerminal(dir.path(), {"a.nvk"});
  EXPECT_EQ(r.exitStatus, 1) << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x07'), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("unsafe stored name"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("removing leading '/' from \"/\\033]0;owned\\ay\""), std::string::npos) << r.out;
}

}  // namespace
}  // namespace nuvok::test
