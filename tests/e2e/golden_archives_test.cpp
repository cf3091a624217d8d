// Bit-exactness: archives made now must equal, byte for byte, the reference
// archives made by an independent implementation of the format, and the
// engine-guard archives made by the verified engine before any optimisation.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace nuvok::test {
namespace {

class PeGoldenTest : public ::testing::TestWithParam<int> {};

TEST_P(PeGoldenTest, ReproducesReferenceArchive) {
  const int level = GetParam();
  ScratchDir dir;
  prepareGoldenDir(dir);
  const std::string name = "pe-L" + std::to_string(level) + ".nvk";
  expectArchiveMatches(dir, {"-" + std::to_string(level), name, "pe.bin"}, name, dataPath("golden/archives/" + name));
}

INSTANTIATE_TEST_SUITE_P(Levels, PeGoldenTest, ::testing::Range(1, 9));

class EngineGuardTest : public ::testing::TestWithParam<int> {};

// The guard inputs are built from corpus files so that they exercise text,
// binary and source statistics without the word transform (an "MZ" prefix
// selects the pass-through filter).
TEST_P(EngineGuardTest, ReproducesGuardArchive) {
  const int level = GetParam();
  ScratchDir dir;
  const std::string prose = readFile(dataPath("corpus/prose-brown-fiction.head.txt"));
  const std::string dll = readFile(dataPath("corpus/exe-pe-x64-dll.head.bin"));
  const std::string source = readFile(dataPath("corpus/src-c-sqlite3.head.c"));
  ASSERT_GE(prose.size(), 65536u);
  ASSERT_GE(source.size(), 32768u);
  writeFile(dir.file("mz-prose.bin"), "MZ" + prose.substr(0, 65536));
  writeFile(dir.file("pe-dll.bin"), dll.substr(0, 65536));
  writeFile(dir.file("mz-source.bin"), "MZ" + source.substr(0, 32768));
  const std::string name = "guard-L" + std::to_string(level) + ".nvk";
  // More than 64 KiB in all: with two processors a second thread takes the
  // context half, unless one thread is asked for. The archive is the same.
  for (const char* threads : {"2", "1"}) {
    std::filesystem::remove(dir.file(name));
    ASSERT_NO_FATAL_FAILURE(expectArchiveMatches(
        dir, {"--threads", threads, "-" + std::to_string(level), name, "mz-prose.bin", "pe-dll.bin", "mz-source.bin"},
        name, dataPath("engine-guard/" + name)))
        << threads << " thread(s)";
  }

  // And the archive extracts to the same bytes, verified by its record; so
  // does the reference archive, which has no record, with one notice.
  for (const bool reference : {false, true}) {
    ScratchDir out;
    std::filesystem::copy_file(
        reference ? std::string(NUVOK_SOURCE_DIR) + "/tests/data/engine-guard/" + name : dir.file(name), out.file(name));
    const RunResult x = runNuvok(out.path(), {name});
    ASSERT_EQ(x.exitStatus, 0) << x.err;
    EXPECT_EQ(x.err, reference ? "nuvok: " + name + " carries no checksums: extracted files cannot be verified\n" : "");
    for (const char* f : {"mz-prose.bin", "pe-dll.bin", "mz-source.bin"})
      EXPECT_TRUE(filesEqual(dir.file(f), out.file(f))) << f << (reference ? " (reference)" : "");
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, EngineGuardTest, ::testing::Values(1, 4, 8));

}  // namespace
}  // namespace nuvok::test
