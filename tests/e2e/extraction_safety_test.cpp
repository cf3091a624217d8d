// Extraction treats the archive as outside input: stored names never lead
// outside the current directory, existing files are never overwritten, and
// damaged archives end with a message instead of garbage reported as success.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace nuvok::test {
namespace {

namespace fs = std::filesystem;

bool exists(const std::string& path) { return fs::exists(fs::symlink_status(path)); }

// A level-0 archive of pass-through files: each entry is (stored name, bytes).
std::string storedArchive(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string a = "nuvok -0\r\n";
  for (const auto& [name, bytes] : entries) a += std::to_string(bytes.size()) + "\t" + name + "\r\n";
  a += '\x1a';
  for (const auto& [name, bytes] : entries) a += '\0' + bytes;
  return a;
}

// Extraction happens in `work`, a directory inside the scratch directory,
// so that an escape would land in the scratch directory and be seen.
struct SafetyFixture {
  ScratchDir scratch;
  std::string work = scratch.file("work");
  SafetyFixture() { fs::create_directory(work); }
  RunResult extract(const std::string& archive) {
    writeFile(work + "/a.nvk", archive);
    return runNuvok(work, {"a.nvk"});
  }
};

class UnsafeNameTest : public ::testing::TestWithParam<std::string> {};

TEST_P(UnsafeNameTest, IsSkippedAndLaterFilesStayInStep) {
  SafetyFixture f;
  const RunResult r = f.extract(storedArchive({{GetParam(), "evil!"}, {"after", "fine"}}));
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("unsafe stored name"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("skipped    \n"), std::string::npos);
  EXPECT_FALSE(exists(f.scratch.file("x")));
  EXPECT_EQ(readFile(f.work + "/after"), "fine");
}

INSTANTIATE_TEST_SUITE_P(Names, UnsafeNameTest, ::testing::Values("../x", "a/../../x", "..", "sub/.."));

TEST(ExtractionSafety, HeaderLineWithoutTabNamesTheEmptyStringAndIsSkipped) {
  SafetyFixture f;
  std::string a = "nuvok -0\r\n4\r\n4\tnext\r\n\x1a";
  a += std::string("\0data\0more", 10);
  const RunResult r = f.extract(a);
  EXPECT_NE(r.out.find("skipped    \n"), std::string::npos) << r.out;
  EXPECT_EQ(readFile(f.work + "/next"), "more");
}

TEST(ExtractionSafety, AbsoluteNameLandsBelowTheCurrentDirectory) {
  SafetyFixture f;
  const std::string absolute = "/tmp/nuvok-absolute-" + std::to_string(getpid()) + "/x";
  ASSERT_FALSE(exists(absolute));
  const RunResult r = f.extract(storedArchive({{absolute, "abs"}}));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find("removing leading '/'"), std::string::npos);
  EXPECT_EQ(readFile(f.work + absolute), "abs");
  EXPECT_FALSE(exists(absolute));
}

TEST(ExtractionSafety, MissingParentDirectoriesAreCreated) {
  SafetyFixture f;
  const RunResult r = f.extract(storedArchive({{"docs/deep/a.txt", "A"}, {"docs/b.txt", "B"}}));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(readFile(f.work + "/docs/deep/a.txt"), "A");
  EXPECT_EQ(readFile(f.work + "/docs/b.txt"), "B");
}

TEST(ExtractionSafety, NeverThroughALinkLeadingOutside) {
  SafetyFixture f;
  fs::create_directory(f.scratch.file("outside"));
  ASSERT_EQ(symlink("../outside", (f.work + "/out").c_str()), 0);
  const RunResult r = f.extract(storedArchive({{"out/x", "escape"}, {"after", "fine"}}));
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_FALSE(exists(f.scratch.file("outside/x")));
  EXPECT_EQ(readFile(f.work + "/after"), "fine");
}

TEST(ExtractionSafety, ThroughALinkLeadingInsideIsAllowed) {
  SafetyFixture f;
  fs::create_directory(f.work + "/real");
  ASSERT_EQ(symlink("real", (f.work + "/alias").c_str()), 0);
  const RunResult r = f.extract(storedArchive({{"alias/x", "in"}}));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(readFile(f.work + "/real/x"), "in");
}

TEST(ExtractionSafety, DanglingLinkIsNeitherFollowedNorReplaced) {
  SafetyFixture f;
  ASSERT_EQ(symlink("../target", (f.work + "/dl").c_str()), 0);
  const RunResult r = f.extract(storedArchive({{"dl", "through"}, {"after", "fine"}}));
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_FALSE(exists(f.scratch.file("target")));
  EXPECT_TRUE(fs::is_symlink(f.work + "/dl"));
  EXPECT_NE(r.out.find("skipped    \n"), std::string::npos);
  EXPECT_EQ(readFile(f.work + "/after"), "fine");
}

TEST(ExtractionSafety, UnreadableExistingFileIsNotTruncated) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  SafetyFixture f;
  writeFile(f.work + "/locked", "keep me");
  chmod((f.work + "/locked").c_str(), 0);
  const RunResult r = f.extract(storedArchive({{"locked", "other"}}));
  chmod((f.work + "/locked").c_str(), 0600);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(readFile(f.work + "/locked"), "keep me");
}

// A real level-4 archive of one pass-through file, cut after some coded bytes.
class TruncatedArchiveTest : public ::testing::TestWithParam<int> {};

TEST_P(TruncatedArchiveTest, EndsWithAMessageAndNoOutput) {
  SafetyFixture f;
  std::string content(20000, 'x');
  content[0] = 'M';
  content[1] = 'Z';
  for (size_t i = 2; i < content.size(); ++i) content[i] = static_cast<char>((i * i * 31 + i / 7) & 255);
  writeFile(f.scratch.file("m"), content);
  ASSERT_EQ(runNuvok(f.scratch.path(), {"-4", "a.nvk", "m"}).exitStatus, 0);
  std::string archive = readFile(f.scratch.file("a.nvk"));
  const size_t dataStart = archive.find('\x1a') + 1;
  ASSERT_LT(dataStart + GetParam(), archive.size());
  archive.resize(dataStart + GetParam());
  const RunResult r = f.extract(archive);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("truncated"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("extracted"), std::string::npos);
  EXPECT_FALSE(exists(f.work + "/m"));
}

INSTANTIATE_TEST_SUITE_P(CutAfter, TruncatedArchiveTest, ::testing::Values(10, 100, 1000));

TEST(ExtractionSafety, HugeClaimedSizeInATinyArchiveEndsQuickly) {
  for (const char* level : {"0", "4"}) {
    SafetyFixture f;
    std::string a = std::string("nuvok -") + level + "\r\n2147483647\thuge\r\n\x1a";
    a += std::string(40, '\x55');
    const RunResult r = f.extract(a);
    EXPECT_EQ(r.exitStatus, 1) << level;
    EXPECT_NE(r.err.find("truncated"), std::string::npos) << r.err;
    EXPECT_FALSE(exists(f.work + "/huge"));
  }
}

TEST(ExtractionSafety, OutOfRangeHeaderSizeSaturates) {
  SafetyFixture f;
  // 2^32 + 3 would wrap to 3 in 32 bits; read as a 32-bit long it saturates
  // at 2,147,483,647, so the file cannot be taken from 3 stored bytes.
  const RunResult r = f.extract("nuvok -0\r\n4294967299\tw\r\n\x1a" + std::string("\0abc", 4));
  EXPECT_NE(r.out.find("2147483647\tw: "), std::string::npos) << r.out;
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_FALSE(exists(f.work + "/w"));
}

// A flipped bit in the middle of the coded stream of a word-filtered file:
// the format has no checksum, so the damage may decode to other bytes, a
// corrupt code or an impossible length. Whatever it becomes, extraction must
// end normally (status 0 or 1, with a message when 1) and nothing may be
// written outside the extraction directory.
class FlippedBitTest : public ::testing::TestWithParam<int> {};

TEST_P(FlippedBitTest, ExtractionEndsNormally) {
  SafetyFixture f;
  std::string text;
  for (int i = 0; text.size() < 30000; ++i)
    text += "The quick brown fox " + std::to_string(i * 7919 % 1000) + " jumps over the lazy dog. ";
  writeFile(f.scratch.file("t.txt"), text);
  ASSERT_EQ(runNuvok(f.scratch.path(), {"-2", "a.nvk", "t.txt"}).exitStatus, 0);
  std::string archive = readFile(f.scratch.file("a.nvk"));
  const size_t dataStart = archive.find('\x1a') + 1;
  const size_t at = dataStart + (archive.size() - dataStart) * GetParam() / 100;
  archive[at] = static_cast<char>(archive[at] ^ 0x10);
  const RunResult r = f.extract(archive);
  EXPECT_TRUE(r.exitStatus == 0 || r.exitStatus == 1) << r.exitStatus;
  if (r.exitStatus == 1) {
    EXPECT_FALSE(r.err.empty());
  }
  for (const auto& entry : fs::directory_iterator(f.scratch.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "work" || name == "a.nvk" || name == "t.txt" || name == "nuvok" ||
                name == "temp_ZNTW_dict1.dic")
        << name;
  }
}

INSTANTIATE_TEST_SUITE_P(AtPercent, FlippedBitTest, ::testing::Values(0, 10, 50, 90));

}  // namespace
}  // namespace nuvok::test
