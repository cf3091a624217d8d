// Start-up tables and the accounted arrays.
#include "core/tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/aligned_array.h"
#include "core/hashed_context_map.h"

namespace nuvok {
namespace {

struct LogisticPoint {
  int d;
  int p;
};

TEST(Logistic, ReferencePoints) {
  const LogisticPoint points[] = {
      {2048, 4095}, {-2048, 0}, {2047, 4094}, {-2047, 1}, {0, 2047}, {128, 2549}, {-128, 1546},
      // Between points: (2047 * 64 + 2549 * 64 + 64) >> 7.
      {64, 2298},
      // A negative d interpolates with its low 7 bits (127) between the
      // points at -128 and 0: (1546 * 1 + 2047 * 127 + 64) >> 7.
      {-1, 2043},
      {100000, 4095}, {-100000, 0},
  };
  for (const LogisticPoint& c : points) EXPECT_EQ(logistic(c.d), c.p) << "d = " << c.d;
}

// The lookup without a test covers -2048..2048 with logistic's values.
TEST(Logistic, LookupAtAnIndexIsLogisticOfItsValue) {
  for (int d = -2048; d <= 2048; ++d) ASSERT_EQ(logisticAt(static_cast<uint32_t>(d + 2048)), logistic(d)) << "d = " << d;
}

TEST(Logit, ReferenceEntries) {
  const struct {
    int p;
    int d;
  } entries[] = {{0, -2047}, {1, -2047}, {2047, 0}, {2048, 1}, {4094, 1984}, {4095, 2047}};
  for (const auto& c : entries) EXPECT_EQ(logit(c.p), c.d) << "p = " << c.p;
}

// logitTable[p] is the least stretched value whose logistic reaches p.
TEST(Logit, IsLeastInverseOfLogistic) {
  for (int p = 0; p <= 4094; ++p) {
    const int d = logit(p);
    ASSERT_GE(logistic(d), p) << "p = " << p;
    if (d > -2047) {
      ASSERT_LT(logistic(d - 1), p) << "p = " << p;
    }
    if (p > 0) {
      ASSERT_GE(d, logit(p - 1)) << "p = " << p;
    }
  }
}

TEST(Log16, ReferenceValues) {
  const struct {
    int x;
    int v;
  } values[] = {{0, 0}, {1, 0}, {2, 16}, {3, 25}, {4, 32}, {255, 127}, {256, 128}, {1000, 159}, {65535, 255}};
  for (const auto& c : values) EXPECT_EQ(log16(c.x), c.v) << "x = " << c.x;
}

// Within one of 16 log2(x) everywhere, and never decreasing.
TEST(Log16, TracksSixteenLog2) {
  int offByOne = 0;
  for (int x = 2; x < 65536; ++x) {
    const int exact = static_cast<int>(std::floor(16.0 * std::log2(static_cast<double>(x))));
    ASSERT_LE(std::abs(log16(x) - exact), 1) << "x = " << x;
    if (log16(x) != exact) ++offByOne;
    ASSERT_GE(log16(x), log16(x - 1)) << "x = " << x;
  }
  EXPECT_LT(offByOne, 200);
}

TEST(RandomSequence, FirstOutputsAfterSeeding) {
  RandomSequence r;
  r.seed();
  EXPECT_EQ(r.next(), 2423102128u);
  EXPECT_EQ(r.next(), 4176306563u);
  EXPECT_EQ(r.next(), 2472776840u);
}

// Across many blocks: every value is the XOR of those 24 and 55 draws
// before it (the 64 seeded words counting as the draws before the first).
TEST(RandomSequence, EachValueIsTheXorOfTheLaggedOnes) {
  uint32_t ring[64];
  ring[0] = 123456789u;
  ring[1] = 987654321u;
  for (int j = 2; j < 64; ++j) ring[j] = ((ring[j - 2] * 23u) >> 4) + ring[j - 1] * 11u;
  RandomSequence r;
  r.seed();
  for (int i = 1; i <= 5000; ++i) {
    ring[i & 63] = ring[(i - 24) & 63] ^ ring[(i - 55) & 63];
    ASSERT_EQ(r.next(), ring[i & 63]) << "draw " << i;
  }
}

TEST(RandomSequence, ReseedingRestartsTheSequence) {
  RandomSequence r;
  r.seed();
  for (int i = 0; i < 100; ++i) r.next();
  r.seed();
  EXPECT_EQ(r.next(), 2423102128u);
}

TEST(ByteClass, RangesOfHighNibbles) {
  for (int c = 0; c < 256; ++c) {
    const int expected = c <= 0x2F ? 3 : c <= 0x7F ? 2 : c <= 0xCF ? 1 : 0;
    EXPECT_EQ(byteClass[c >> 4], expected) << "byte " << c;
  }
}

TEST(SpreadContext, ReferenceValues) {
  EXPECT_EQ(spreadContext(0, 0), 0u);
  EXPECT_EQ(spreadContext(0, 6), 0x74320006u);
  EXPECT_EQ(spreadContext(1, 0), 0xC1011CA1u);
}

// Accounting: count x sizeof(T), plus the alignment for 16 and 64.
template <typename T, int A>
void expectAccounted(int64_t count, int64_t expectedBytes) {
  MemoryAccount account;
  account.used = account.peak = 12345;  // what other arrays of the run hold
  const int64_t before = account.used;
  {
    AlignedArray<T, A> a(account, count);
    EXPECT_EQ(account.used - before, expectedBytes) << "count " << count << ", alignment " << A;
    EXPECT_GE(account.peak, account.used);
    if (count <= 0) {
      EXPECT_EQ(a.data(), nullptr);
    } else {
      ASSERT_NE(a.data(), nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(a.data()) % A, 0u);
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(a.data());
      for (int64_t i = 0; i < count * static_cast<int64_t>(sizeof(T)); ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
    }
  }
  EXPECT_EQ(account.used, before) << "release gives back what creation added";
}

TEST(AlignedArray, AccountsExactlyWhatItRequests) {
  expectAccounted<uint8_t, 1>(0, 0);
  expectAccounted<int16_t, 16>(0, 0);
  expectAccounted<int32_t, 1>(-5, 0);
  expectAccounted<uint16_t, 1>(10, 20);
  expectAccounted<int16_t, 16>(448, 896 + 16);
  expectAccounted<uint8_t, 64>(4096, 4096 + 64);
  expectAccounted<ContextBucket, 64>(3, 3 * 64 + 64);
  expectAccounted<int32_t, 1>(7, 28);
}

TEST(AlignedArray, PeakKeepsTheLargestTotal) {
  MemoryAccount account;
  const int64_t base = account.used;
  AlignedArray<uint8_t> a(account, 1000);
  {
    AlignedArray<uint8_t> b(account, 5000);
    EXPECT_GE(account.peak, base + 6000);
  }
  const int64_t peak = account.peak;
  EXPECT_EQ(account.used, base + 1000);
  AlignedArray<uint8_t> c(account, 10);
  EXPECT_EQ(account.peak, peak) << "a smaller total does not move the peak";
}

// Spare elements past the end are zero and usable but not accounted.
TEST(AlignedArray, SpareElementsAreNotAccounted) {
  MemoryAccount account;
  const int64_t before = account.used;
  AlignedArray<uint8_t, 64> a(account, 256, 24);
  EXPECT_EQ(account.used - before, 256 + 64);
  for (int i = 256; i < 280; ++i) EXPECT_EQ(a[i], 0) << "spare byte " << i;
  a[279] = 1;  // within the block
}

TEST(AlignedArray, RecreatingReleasesTheOldBlock) {
  MemoryAccount account;
  const int64_t before = account.used;
  AlignedArray<uint32_t> a(account, 100);
  a[5] = 7;
  a.create(account, 50);
  EXPECT_EQ(account.used - before, 200);
  EXPECT_EQ(a[5], 0u);
  a.create(account, 0);
  EXPECT_EQ(account.used, before);
  EXPECT_EQ(a.data(), nullptr);
}

// A block large enough to ask for 2 MiB pages (on its own mapping) is
// accounted, zeroed and aligned as any other, its spare elements included;
// its data starts on a 2 MiB boundary, so that every whole large page of it
// can be one. Recreating it, smaller or as a small block, gives the old one
// back. Without large pages wanted it is an ordinary block.
TEST(AlignedArray, LargeBlocksStartOnALargePage) {
  constexpr int64_t kCount = (int64_t{5} << 20) / 2 + 3;  // just over 5 MiB of uint16_t
  for (const bool wanted : {true, false}) {
    SCOPED_TRACE(wanted);
    MemoryAccount account;
    account.largePagesWanted = wanted;
    {
      AlignedArray<uint16_t, 64> a(account, kCount, 40);
      EXPECT_EQ(account.used, kCount * 2 + 64);
      ASSERT_NE(a.data(), nullptr);
      const uintptr_t start = reinterpret_cast<uintptr_t>(a.data());
      EXPECT_EQ(start % 64, 0u);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
      if (wanted) {
        EXPECT_EQ(start % (uintptr_t{2} << 20), 0u);
      }
#endif
      uint16_t any = 0;
      for (int64_t i = 0; i < kCount + 40; i += 509) any |= a[i];
      EXPECT_EQ(any | a[kCount + 39], 0);
      a[0] = 1;
      a[kCount + 39] = 2;  // the last spare element is in the block
      a.create(account, kCount / 2);
      EXPECT_EQ(account.used, kCount / 2 * 2 + 64);
      EXPECT_EQ(a[0], 0);
      a.create(account, 100);
      EXPECT_EQ(account.used, 200 + 64);
    }
    EXPECT_EQ(account.used, 0);
  }
}

// Each run has its own account: arrays of one never move another's counts.
TEST(AlignedArray, AccountsAreSeparate) {
  MemoryAccount first, second;
  AlignedArray<uint8_t> a(first, 3000);
  {
    AlignedArray<uint16_t, 16> b(second, 100);
    EXPECT_EQ(first.used, 3000);
    EXPECT_EQ(second.used, 200 + 16);
  }
  EXPECT_EQ(first.used, 3000);
  EXPECT_EQ(first.peak, 3000);
  EXPECT_EQ(second.used, 0);
  EXPECT_EQ(second.peak, 200 + 16);
}

// A table's start value set by copying its first elements after
// themselves: every element repeats the prefix, nothing past the total is
// written, whatever the two lengths.
TEST(RepeatPrefix, EveryElementRepeatsThePrefix) {
  const struct {
    int64_t filled, total;
  } cases[] = {{1, 1}, {1, 7}, {3, 3}, {3, 10}, {33, 33 * 256}, {64, 1000}, {64, 63 * 448 + 5}, {5, 4}};
  for (const auto& c : cases) {
    std::vector<int16_t> data(static_cast<size_t>(c.total) + 8, -1);
    const int64_t prefix = std::min(c.filled, c.total);
    for (int64_t i = 0; i < prefix; ++i) data[i] = static_cast<int16_t>(i * 37 + 11);
    repeatPrefix(data.data(), prefix, c.total);
    for (int64_t i = 0; i < c.total; ++i)
      ASSERT_EQ(data[i], static_cast<int16_t>((i % prefix) * 37 + 11)) << c.filled << "/" << c.total << " at " << i;
    for (int64_t i = c.total; i < c.total + 8; ++i) EXPECT_EQ(data[i], -1) << "past the total, at " << i;
  }
}

}  // namespace
}  // namespace nuvok
