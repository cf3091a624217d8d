// Archives found by the fuzz targets (tests/fuzz/crashes/), each unpacked by
// the program: every one must end normally, with a message, and leave
// nothing written outside the extraction directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace nuvok::test {
namespace {

namespace fs = std::filesystem;

std::string crashInput(const std::string& name) { return std::string(NUVOK_SOURCE_DIR) + "/tests/fuzz/crashes/" + name; }

// Unpacks `archive` in a directory inside a scratch directory, so that an
// escape would show beside it.
struct Unpacked {
  ScratchDir scratch;
  std::string work = scratch.file("work");
  RunResult result;
  explicit Unpacked(const std::string& archive) {
    fs::create_directory(work);
    fs::copy_file(crashInput(archive), work + "/a.nvk");
    result = runNuvok(work, {"a.nvk"});
  }
  bool nothingOutside() const {
    for (const auto& entry : fs::directory_iterator(scratch.path()))
      if (entry.path().filename() != "work") return false;
    return true;
  }
};

// A word-filtered file of 12 bytes whose damaged stream claims a length of
// about 1.1 GB: it was copied out of the coder in full (a gigabyte spooled,
// with the progress counter running). The stream is now rejected at once,
// and no progress counter is shown for these 12-byte files. None of it was
// taken, so the files stored after it cannot be found: the run stops there
// instead of reporting garbage as extracted.
TEST(FuzzRegression, WordStreamLongerThanItsFileIsRejectedWithoutSpooling) {
  const Unpacked u("extract-word-stream-longer-than-file.nvk");
  EXPECT_EQ(u.result.exitStatus, 1);
  EXPECT_NE(u.result.err.find("bin.dat: not extracted, impossible transformed length"), std::string::npos)
      << u.result.err;
  EXPECT_EQ(u.result.out.find('\b'), std::string::npos) << "a progress counter ran: " << u.result.out.size()
                                                        << " bytes of output";
  EXPECT_FALSE(fs::exists(u.work + "/bin.dat"));
  EXPECT_NE(u.result.err.find("the files after bin.dat cannot be found"), std::string::npos) << u.result.err;
  EXPECT_EQ(u.result.out.find("extracted"), std::string::npos) << u.result.out;
  EXPECT_TRUE(u.nothingOutside());
}

// A level-0 archive whose one word-filtered file claims 2 GB - 1 bytes and a
// 16 MB stream, of which only 10 bytes follow. The spool went on copying the
// stream's length after the archive had ended (16 MB of 255 bytes, with the
// progress counter running; up to 4 GB for a larger stored length).
TEST(FuzzRegression, WordStreamCutShortStopsAtTheArchiveEnd) {
  const Unpacked u("extract-word-stream-past-archive-end.nvk");
  EXPECT_EQ(u.result.exitStatus, 1);
  EXPECT_NE(u.result.err.find("big: not extracted"), std::string::npos) << u.result.err;
  EXPECT_NE(u.result.err.find("Archive a.nvk is truncated"), std::string::npos) << u.result.err;
  EXPECT_EQ(u.result.out.find('\b'), std::string::npos) << "a progress counter ran: " << u.result.out.size()
                                                        << " bytes of output";
  EXPECT_FALSE(fs::exists(u.work + "/big"));
  EXPECT_TRUE(u.nothingOutside());
}

// A level-0 archive whose one word-filtered file has an empty name and
// claims 2 GB - 1 bytes, with a transformed stream of 27 bytes inside the
// archive. The file is skipped, and skipping went on asking the filter for
// bytes after its stream had ended: two billion calls, 7 seconds (a minute
// under the sanitizers). It now stops at the stream's end. (The archive is
// also in the fuzzer's seed corpus, where such a loop fails its time limit.)
TEST(FuzzRegression, SkippedFileStopsWhereItsStreamEnds) {
  const Unpacked u("extract-skipped-name-short-stream.nvk");
  EXPECT_EQ(u.result.exitStatus, 1);
  EXPECT_NE(u.result.out.find("skipped"), std::string::npos) << u.result.out;
  EXPECT_NE(u.result.err.find("unsafe stored name, not extracted: the name is empty"), std::string::npos)
      << u.result.err;
  EXPECT_NE(u.result.err.find("1 of 1 file not extracted or not identical"), std::string::npos) << u.result.err;
  EXPECT_TRUE(u.nothingOutside());
}

}  // namespace
}  // namespace nuvok::test
