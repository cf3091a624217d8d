// Faulting a table in from several threads leaves every byte as it was,
// whatever the thread count, the block's alignment and its length, also
// while the table is written at the same time.
#include "core/table_prefault.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <thread>
#include <vector>

#include "core/aligned_array.h"
#include "tests/support/test_support.h"

namespace nuvok {
namespace {

TEST(TablePrefault, KeepsEveryByteForEveryThreadCount) {
  const struct {
    size_t offset, bytes;
    int threads;
  } cases[] = {
      {0, size_t{9} << 20, 1},           {0, size_t{9} << 20, 3},
      {123, (size_t{9} << 20) + 77, 2},  {4095, (size_t{6} << 20) + 1, 8},
      {1, 5000, 4},                      {64, 1, 8},
      {0, size_t{9} << 20, 0},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> block(c.offset + c.bytes + 16);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 131 + (i >> 12));
    const std::vector<uint8_t> before = block;
    TablePrefault job;
    const int started = job.start(block.data() + c.offset, c.bytes, c.threads);
    EXPECT_EQ(started, job.threads());
    EXPECT_EQ(started == 0, c.threads == 0) << c.threads << " threads";
    EXPECT_LE(started, c.threads);
    job.finish();
    EXPECT_EQ(job.threads(), 0);
    EXPECT_EQ(block, before) << "offset " << c.offset << ", " << c.bytes << " bytes, " << c.threads << " threads";
  }
}

TEST(TablePrefault, ThreadsGrowWithTheBlockUpToFour) {
  const int processors = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  const struct {
    size_t bytes;
    int threads;
  } cases[] = {{size_t{1} << 20, 1}, {size_t{16} << 20, 1}, {size_t{48} << 20, 3}, {size_t{1} << 30, 4}};
  for (const auto& c : cases)
    EXPECT_EQ(prefaultThreads(c.bytes), std::min(c.threads, processors)) << c.bytes << " bytes";
}

TEST(TablePrefault, WritesDuringThePopulationStay) {
  constexpr size_t kBytes = size_t{40} << 20;
  std::unique_ptr<uint8_t[]> block(new uint8_t[kBytes]);
  TablePrefault job;
  job.start(block.get(), kBytes, 4);
  for (size_t i = 0; i < kBytes; i += 4093) block[i] = static_cast<uint8_t>(1 + i % 251);
  job.finish();
  for (size_t i = 0; i < kBytes; i += 4093) ASSERT_EQ(block[i], static_cast<uint8_t>(1 + i % 251)) << i;
}

// A table large enough to be faulted in still starts all zero, and is
// accounted as before.
TEST(TablePrefault, LargeTableStartsZero) {
  MemoryAccount account;
  account.largePagesWanted = true;
  {
    AlignedArray<uint32_t, 64> table(account, static_cast<int64_t>(kPrefaultMinimum / 4) + 1000);
    EXPECT_EQ(account.used, static_cast<int64_t>(kPrefaultMinimum) + 4000 + 64);
    uint32_t any = 0;
    for (int64_t i = 0; i < table.size(); i += 997) any |= table[i];
    EXPECT_EQ(any | table[table.size() - 1], 0u);
  }
  EXPECT_EQ(account.used, 0);
}

// The run's helper threads are shared by its tables: each large table takes
// what is left, holds it until it is released and gives it back; none left
// means no thread (its pages come on first touch).
TEST(TablePrefault, TablesShareTheRunsHelperThreads) {
  const int before = test::threadsNow();
  const int64_t count = (int64_t{48} << 20) / 4;
  for (const int allowed : {0, 1, 2}) {
    MemoryAccount account;
    account.largePagesWanted = true;
    account.helperThreads = allowed;
    {
      AlignedArray<uint32_t, 64> first(account, count);
      const int afterFirst = account.helperThreads;
      EXPECT_EQ(afterFirst, 0) << allowed << " allowed";
      AlignedArray<uint32_t, 64> second(account, count);
      EXPECT_EQ(account.helperThreads, 0) << allowed << " allowed";
      EXPECT_LE(test::threadsNow(), before + allowed) << allowed << " allowed";
      EXPECT_EQ(first[count - 1] | second[count - 1], 0u);
    }
    EXPECT_EQ(account.helperThreads, allowed);
    EXPECT_EQ(test::threadsNow(), before);
  }
}

}  // namespace
}  // namespace nuvok
