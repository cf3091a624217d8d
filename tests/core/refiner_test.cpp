// The interpolating refiners and the chain of six between mixer and coder.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "core/probability_refiner.h"
#include "core/refinement_chain.h"
#include "tests/support/engine_harness.h"

namespace nuvok {
namespace {

class RefinerTest : public ::testing::Test, public test::FreshEngine {
 protected:
  void SetUp() override { startEngine(1024); }
  // Reads its context numbers from the test engine's byte state.
  const RefinementChain chain{engine};
};

TEST_F(RefinerTest, FreshEntriesAreScaledLogisticPoints) {
  ProbabilityRefiner r(engine, 2);
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(r.entry(c * 33 + 0), 0);
    EXPECT_EQ(r.entry(c * 33 + 16), 32752);
    EXPECT_EQ(r.entry(c * 33 + 17), 40784);
    EXPECT_EQ(r.entry(c * 33 + 32), 65520);
  }
}

TEST_F(RefinerTest, FreshRefinerGivesAboutTheLogisticOfItsInput) {
  const struct {
    int s, p;
  } cases[] = {
      {0, 2047},     // (32752 x 128) >> 11
      {127, 2545},   // (32752 x 1 + 40784 x 127) >> 11
      {-2047, 0},    // (0 x 127 + 32 x 1) >> 11
      {2047, 4094},  // (65488 x 1 + 65520 x 127) >> 11
  };
  for (const auto& c : cases) {
    ProbabilityRefiner r(engine, 4);
    EXPECT_EQ(r.refine(c.s, 3, 6), c.p) << "s = " << c.s;
  }
}

// Both entries of the pair used last learn fully; under ones they stop at
// 65535 (65534 + 64 - 65535 = 63, >> 6 = 0), under zeros at 0, and an entry
// of 32 at rate 6 steps down by one per zero.
TEST_F(RefinerTest, LearningSaturatesAtBothEnds) {
  ProbabilityRefiner r(engine, 1);
  engine.byteState.currentBit = 0;
  for (int k = 1; k <= 40; ++k) {
    r.refine(-2047, 0, 6);  // learns at the pair 0-1 (also the initial pair)
    ASSERT_EQ(r.entry(1), k <= 32 ? 32 - k : 0) << "after " << k << " zeros";
    ASSERT_EQ(r.entry(0), 0);
  }
  engine.byteState.currentBit = 1;
  for (int k = 0; k < 3000; ++k) r.refine(2047, 0, 6);
  EXPECT_EQ(r.entry(31), 65535);
  EXPECT_EQ(r.entry(32), 65535);
  EXPECT_EQ(r.refine(2047, 0, 6), (65535 * 128) >> 11);
  EXPECT_EQ(r.entry(31), 65535);
  EXPECT_EQ(r.entry(16), 32752) << "entries outside the pair do not learn";
}

TEST_F(RefinerTest, ContextsAreSeparate) {
  ProbabilityRefiner r(engine, 2);
  engine.byteState.currentBit = 1;
  r.refine(0, 1, 6);
  r.refine(0, 1, 6);  // learns at context 1's pair 16-17
  EXPECT_GT(r.entry(33 + 16), 32752);
  EXPECT_EQ(r.entry(16), 32752);
  EXPECT_EQ(r.refine(0, 0, 6), 2047);
}

TEST_F(RefinerTest, MissScore) {
  const struct {
    uint32_t missHistory;
    int missCount, score;
  } cases[] = {
      {0x00, 0, 0},   // s = 1
      {0x01, 1, 5},   // only the newest bit missed: 1 + 1 + 8 = 10
      {0x02, 1, 4},   // T2[1] = 6: 6 + 1 + 1 = 8
      {0x60, 2, 5},   // T1[3] = 7: 7 + 1 + 2 = 10
      {0x18, 2, 7},   // T2[3] = 12: 12 + 1 + 2 = 15
      {0xFF, 8, 9},   // 7 + 12 + 12 + 1 + 8 + 8 = 48, capped
      {0x80, 1, 1},   // bit 7 only counts through missCount: (1 + 1) / 2
  };
  for (const auto& c : cases) {
    engine.byteState.missHistory = c.missHistory;
    engine.byteState.missCount = c.missCount;
    EXPECT_EQ(chain.missScore(), c.score) << "missHistory " << c.missHistory;
  }
}

// Reference values of the context numbers, computed independently.
TEST_F(RefinerTest, ContextNumbers) {
  const struct {
    uint32_t doubled;
    int recent1;
    uint32_t weak, marked, miss;
    int missCount, partial;
    uint32_t b, c, d, e, f;
  } cases[] = {
      {0, 0, 0, 0, 0, 0, 1, 18605, 9596, 2, 46603, 33653},
      {0x782E2E21, 0x21, 0x5A5, 0xABCDE3FF, 0x1, 1, 0x9B, 29484, 7672, 2592, 8054, 59450},
      {0xFFFFFFFF, 255, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 8, 255, 2527, 25291, 75774, 51543, 32854},
  };
  for (const auto& c : cases) {
    ByteState& bs = engine.byteState;
    bs.doubledPunctBytes = c.doubled;
    bs.recentBytes[1] = c.recent1;
    bs.weakHistory = c.weak;
    bs.markedClassHistory = c.marked;
    bs.missHistory = c.miss;
    bs.missCount = c.missCount;
    bs.partialByte = c.partial;
    EXPECT_EQ(chain.contextB(), c.b);
    EXPECT_EQ(chain.contextC(), c.c);
    EXPECT_EQ(chain.contextD(), c.d);
    EXPECT_EQ(chain.contextE(), c.e);
    EXPECT_EQ(chain.contextF(), c.f);
  }
}

TEST_F(RefinerTest, ContextNumbersStayInTheirTables) {
  std::mt19937 rng(7);
  for (int i = 0; i < 100000; ++i) {
    ByteState& bs = engine.byteState;
    bs.doubledPunctBytes = rng();
    bs.recentBytes[1] = static_cast<int>(rng() & 255);
    bs.weakHistory = rng();
    bs.markedClassHistory = rng();
    bs.missHistory = rng();
    bs.missCount = static_cast<int>(rng() % 9);
    bs.partialByte = 1 + static_cast<int>(rng() % 255);
    ASSERT_LT(chain.contextB(), 32768u);
    ASSERT_LT(chain.contextC(), 32768u);
    ASSERT_LT(chain.contextD(), 131072u);
    ASSERT_LT(chain.contextE(), 65536u);
    ASSERT_LT(chain.contextF(), 65536u);
  }
}

// The chain against its composition from six separate refiners: which input
// feeds which refiner, the rates (6, 7 after 3,670,016 bytes, 8 after
// 14,680,064) and the two weight sets chosen by the last eight misses.
class ChainRateTest : public ::testing::TestWithParam<uint32_t>, public test::FreshEngine {
 protected:
  void SetUp() override { startEngine(1024); }
};

TEST_P(ChainRateTest, MatchesTheComposedRefiners) {
  const uint32_t bytesCoded = GetParam();
  const int r = bytesCoded > 14680064u ? 8 : bytesCoded > 3670016u ? 7 : 6;
  std::mt19937 rng(bytesCoded);
  ByteState& bs = engine.byteState;
  bs.bytesCoded = bytesCoded;
  // The chains are made in the middle of a byte; the bytes change at bit
  // position 0 only, as in a run.
  bs.doubledPunctBytes = rng() & 0x2E2E2E2E;
  bs.recentBytes[1] = static_cast<int>(rng() & 255);
  auto chain = std::make_unique<RefinementChain>(engine);
  // The predictor's form: the context numbers taken before the model runs.
  auto prefetched = std::make_unique<RefinementChain>(engine);
  ProbabilityRefiner a(engine, 256), b(engine, 32768), c(engine, 32768), d(engine, 131072),
      e(engine, 65536), f(engine, 65536);
  // 400 random steps, then a long run of ones and one of zeros in one
  // context, so that entries reach both ends.
  for (int step = 0; step < 6400; ++step) {
    bs.bitPosition = (step + 3) % 8;
    int p = step < 3400 ? 4000 : 90;
    if (step < 400) {
      bs.currentBit = static_cast<int>(rng() & 1);
      bs.partialByte = 1 + static_cast<int>(rng() % 255);
      if (bs.bitPosition == 0) {
        bs.doubledPunctBytes = rng() & 0x2E2E2E2E;
        bs.recentBytes[1] = static_cast<int>(rng() & 255);
      }
      bs.weakHistory = rng() & 0x3;
      bs.markedClassHistory = rng();
      bs.missHistory = step % 3 == 0 ? 0 : rng() & 0x1FF;
      bs.missCount = static_cast<int>(rng() % 9);
      p = static_cast<int>(rng() % 4096);
    } else {
      bs.currentBit = step < 3400 ? 1 : 0;
    }
    prefetched->prefetch();

    const int ra = a.refine(logit(p), bs.partialByte, 3);
    const int p1 = (ra + 7 * p + 4) >> 3;
    const int rd = d.refine(logit(p1), static_cast<int>(chain->contextD()), r);
    const int rb = b.refine(logit(p), static_cast<int>(chain->contextB()), r + 1);
    const int re = e.refine(logit(rb), static_cast<int>(chain->contextE()), r);
    const int rc = c.refine(logit(p), static_cast<int>(chain->contextC()), r);
    const int rf = f.refine(logit(rd), static_cast<int>(chain->contextF()), r);
    const int expected = (bs.missHistory & 0xFF) == 0 ? (5 * rd + 12 * re + 4 * rc + 11 * rf + 16) >> 5
                                                      : (rd + 11 * re + 6 * rc + 14 * rf + 16) >> 5;
    ASSERT_EQ(chain->refine(p), expected) << "step " << step;
    ASSERT_EQ(prefetched->refinePrefetched(p), expected) << "step " << step;
  }
}

INSTANTIATE_TEST_SUITE_P(AroundTheRateSwitches, ChainRateTest,
                         ::testing::Values(0u, 3670016u, 3670017u, 14680064u, 14680065u));

}  // namespace
}  // namespace nuvok
