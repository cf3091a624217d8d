// The run map: last byte and run length per long context, in windows of 7
// elements kept in most-recently-used order.
#include "core/run_map.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/support/engine_harness.h"

namespace nuvok {
namespace {

constexpr int64_t kElements = 1024;

// Hashes whose window starts at `start` (h x 7 = start modulo 1024; 439 is
// the inverse of 7) and whose checksums differ by their upper halves.
uint32_t hashAt(uint32_t start, uint32_t k) { return ((start * 439u) & 1023u) + (k << 16); }
uint16_t checksumOf(uint32_t h) { return static_cast<uint16_t>((h >> 16) ^ (h & 0xFFFF)); }

class RunMapTest : public ::testing::Test, public test::FreshEngine {
 protected:
  void SetUp() override {
    map.reset();
    renewEngine();
    startEngine(1024);
    map = std::make_unique<RunMap>(engine, kElements);
  }

  // Makes h the current context and records `count` times byte b after it.
  void record(uint32_t h, int b, int count) {
    map->setCurrent(h);
    for (int i = 0; i < count; ++i) map->update(b);
  }

  int inputAt(int bitPosition, int partialByte) {
    engine.byteState.bitPosition = bitPosition;
    engine.byteState.partialByte = partialByte;
    WeightMixer mixer(engine, 8, 1, 1, 0);
    map->addInput(mixer);
    EXPECT_EQ(mixer.inputCount(), 1);
    return mixer.inputs()[0];
  }

  std::vector<uint16_t> windowChecksums(uint32_t start) const {
    std::vector<uint16_t> v;
    for (int j = 0; j < 7; ++j) v.push_back(map->elements()[start + j].checksum);
    return v;
  }

  std::unique_ptr<RunMap> map;
};

TEST_F(RunMapTest, AccountsFourBytesPerElementPlusAlignment) {
  const int64_t before = engine.memory.used;
  { RunMap m(engine, 4096); EXPECT_EQ(engine.memory.used - before, 4 * 4096 + 64); }
  EXPECT_EQ(engine.memory.used, before);
}

TEST_F(RunMapTest, FreshLookupClaimsTheFirstElementOfItsWindow) {
  const uint32_t h = 0x12345678u;
  RunElement* e = map->lookup(h);
  EXPECT_EQ(e, map->elements() + ((h * 7u) & 1023u));
  EXPECT_EQ(e->checksum, 0x1234 ^ 0x5678);
  EXPECT_EQ(e->count, 0);
  map->setCurrent(h);
  EXPECT_EQ(inputAt(0, 1), 0) << "count 0 gives log16[1] = 0";
}

TEST_F(RunMapTest, CountGrowsSaturatesAndRestartsOnAnotherByte) {
  const uint32_t h = hashAt(100, 1);
  const struct {
    int byte, times, count;
  } steps[] = {{0x41, 1, 1}, {0x41, 2, 3}, {0x42, 1, 1}, {0x42, 300, 255}};
  map->setCurrent(h);
  for (const auto& s : steps) {
    for (int i = 0; i < s.times; ++i) map->update(s.byte);
    EXPECT_EQ(map->current().count, s.count);
    EXPECT_EQ(map->current().last, s.byte);
  }
}

// With count 255 the input is log16[256] x 16 = 2048, signed by the
// predicted bit, while the byte agrees with the bits seen so far.
TEST_F(RunMapTest, InputFollowsTheLastByteWhileItAgrees) {
  record(hashAt(5, 1), 0xA5, 300);  // 1010 0101
  const struct {
    int bitPosition, partialByte;
    bool agrees;
  } cases[] = {
      {0, 0x1, true},    // nothing seen yet
      {1, 0x3, true},    // seen 1
      {4, 0x1A, true},   // seen 1010
      {7, 0xD2, true},   // seen 1010010
      {1, 0x2, false},   // seen 0
      {7, 0xD3, false},  // seen 1010011
  };
  for (const auto& c : cases) {
    const int predicted = (0xA5 >> (7 - c.bitPosition)) & 1;
    const int expected = !c.agrees ? 0 : predicted ? 2048 : -2048;
    EXPECT_EQ(inputAt(c.bitPosition, c.partialByte), expected) << "bit position " << c.bitPosition;
  }
}

TEST_F(RunMapTest, HitAtPositionThreeMovesToFront) {
  const uint32_t start = 200;
  for (uint32_t k = 1; k <= 4; ++k) record(hashAt(start, k), 0x10 + static_cast<int>(k), static_cast<int>(k));
  // Most recent first: 4, 3, 2, 1.
  ASSERT_EQ(map->elements()[start + 3].checksum, checksumOf(hashAt(start, 1)));
  RunElement* e = map->lookup(hashAt(start, 1));
  EXPECT_EQ(e, map->elements() + start);
  EXPECT_EQ(e->checksum, checksumOf(hashAt(start, 1)));
  EXPECT_EQ(e->count, 1);
  EXPECT_EQ(e->last, 0x11);
  const int order[] = {1, 4, 3, 2};
  for (int j = 0; j < 4; ++j) {
    const RunElement& x = map->elements()[start + j];
    EXPECT_EQ(x.checksum, checksumOf(hashAt(start, order[j]))) << "position " << j;
    EXPECT_EQ(x.count, order[j]) << "position " << j;
    EXPECT_EQ(x.last, 0x10 + order[j]) << "position " << j;
  }
  EXPECT_EQ(map->elements()[start + 4].count, 0);
}

// Seven full elements and a new context: the less counted of the last two
// goes (element 6 on equal counts); the rest move up by one.
TEST_F(RunMapTest, FullWindowDropsTheLessCountedOfTheLastTwo) {
  const struct {
    int countOfOldest, countOfSecondOldest;
    std::vector<int> expectedOrder;  // by k, 0 = the new context
  } cases[] = {
      {2, 2, {0, 7, 6, 5, 4, 3, 2}},  // equal: element 6 (k = 1) dropped
      {1, 2, {0, 7, 6, 5, 4, 3, 2}},  // element 6 counted less
      {3, 2, {0, 7, 6, 5, 4, 3, 1}},  // element 6 counted more: element 5 dropped
  };
  const uint32_t start = 300;
  for (const auto& c : cases) {
    SetUp();
    for (uint32_t k = 1; k <= 7; ++k) {
      const int count = k == 1 ? c.countOfOldest : k == 2 ? c.countOfSecondOldest : 5;
      record(hashAt(start, k), static_cast<int>(k), count);
    }
    RunElement* e = map->lookup(hashAt(start, 99));
    EXPECT_EQ(e, map->elements() + start);
    EXPECT_EQ(e->count, 0);
    EXPECT_EQ(e->last, 0);
    std::vector<uint16_t> expected;
    for (int k : c.expectedOrder) expected.push_back(checksumOf(hashAt(start, k == 0 ? 99 : k)));
    EXPECT_EQ(windowChecksums(start), expected) << "counts " << c.countOfOldest << ", " << c.countOfSecondOldest;
  }
}

// A window that starts at the last element runs into the 6 spare elements
// past the end; it does not wrap to element 0.
TEST_F(RunMapTest, WindowAtTheLastElementUsesTheSpareElements) {
  const uint32_t start = kElements - 1;
  for (uint32_t k = 1; k <= 7; ++k) record(hashAt(start, k), static_cast<int>(k), 1);
  for (int j = 0; j < 7; ++j)
    EXPECT_EQ(map->elements()[start + j].checksum, checksumOf(hashAt(start, 7 - j))) << "position " << j;
  RunElement* e = map->lookup(hashAt(start, 1));
  EXPECT_EQ(e, map->elements() + start);
  EXPECT_EQ(e->last, 1);
  for (int j = 0; j < 7; ++j) EXPECT_EQ(map->elements()[j].count, 0) << "element " << j << " touched";
}

}  // namespace
}  // namespace nuvok
