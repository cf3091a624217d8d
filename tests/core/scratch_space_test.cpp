// Temporary streams: in memory within the bound, in an unnamed file of the
// chosen directory beyond it; either way readable after writing and never
// visible under a name.
#include "core/scratch_space.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace nuvok {
namespace {

TEST(ScratchSpace, StreamsReadBackAndLeaveNoName) {
  test::ScratchDir dir;
  ScratchSpace scratch;
  scratch.memoryBound = 1000;
  scratch.directory = dir.path();
  EXPECT_EQ(scratch.where(), dir.path());
  for (const int64_t expected : {int64_t{10}, int64_t{1000}, int64_t{1001}, int64_t{1} << 30}) {
    std::FILE* stream = scratch.open(expected);
    ASSERT_NE(stream, nullptr) << expected;
    const std::string bytes(5000, 'x');
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), stream), bytes.size());
    std::rewind(stream);
    std::string back(bytes.size(), '\0');
    EXPECT_EQ(std::fread(back.data(), 1, back.size(), stream), bytes.size()) << expected;
    EXPECT_EQ(back, bytes) << expected;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << expected;
    std::fclose(stream);
  }
}

TEST(ScratchSpace, AMissingDirectoryGivesNoStream) {
  ScratchSpace scratch;
  scratch.directory = "/nonexistent/nuvok-scratch";
  errno = 0;
  EXPECT_EQ(scratch.open(1 << 20), nullptr);
  EXPECT_NE(errno, 0);
  // Within the memory bound the directory is not needed.
  scratch.memoryBound = 1 << 20;
  std::FILE* stream = scratch.open(100);
  ASSERT_NE(stream, nullptr);
  std::fclose(stream);
}

}  // namespace
}  // namespace nuvok
