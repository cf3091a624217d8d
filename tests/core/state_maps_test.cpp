// Bit-history states, the state-to-probability maps and the direct maps.
#include <gtest/gtest.h>

#include <utility>

#include "core/direct_map.h"
#include "core/hashed_context_map.h"
#include "core/state_probability_map.h"
#include "core/state_table.h"
#include "core/weight_mixer.h"
#include "tests/support/engine_harness.h"

namespace nuvok {
namespace {

class StateMapsTest : public ::testing::Test, public test::FreshEngine {
 protected:
  void SetUp() override { startEngine(1024); }
};

// The successors of every state for `bit`, as the maps keep them.
struct Successors {
  uint8_t next[2][256];
  Successors() {
    for (int s = 0; s < 256; ++s) {
      next[0][s] = stateTable[s].nextOnZero;
      next[1][s] = stateTable[s].nextOnOne;
    }
  }
};

// learnState on a state byte holding s; returns the state it leaves.
int learnedState(RandomSequence& random, int s, int bit) {
  static const Successors successors;
  uint8_t state = static_cast<uint8_t>(s);
  learnState(&state, successors.next[bit], random);
  return state;
}

TEST_F(StateMapsTest, FirstStepsFromEmptyDrawNoRandomNumber) {
  for (int bit = 0; bit < 2; ++bit) {
    RandomSequence untouched = engine.randomSequence;
    EXPECT_EQ(learnedState(engine.randomSequence, 0, bit), 1 + bit);
    EXPECT_EQ(engine.randomSequence.next(), untouched.next()) << "no draw for a successor below 204";
  }
}

TEST_F(StateMapsTest, NoTransitionLeavesTheUsedStates) {
  for (int s = 0; s <= 252; ++s) {
    EXPECT_LE(stateTable[s].nextOnZero, 252) << "state " << s;
    EXPECT_LE(stateTable[s].nextOnOne, 252) << "state " << s;
  }
  for (int s = 253; s < 256; ++s) {
    const StateEntry& e = stateTable[s];
    EXPECT_EQ(e.nextOnZero + e.nextOnOne + e.zeroCount + e.oneCount, 0) << "state " << s;
  }
}

// A step into a state ns >= 204 survives only when the low (32 - k) bits of
// the random word are 0, k = (452 - ns) >> 3; otherwise it lands on ns - 4.
TEST_F(StateMapsTest, HighStatesSurviveOnlyWithZeroLowRandomBits) {
  const struct {
    int state, bit, successor, lowBits;
  } cases[] = {
      {200, 1, 204, 1},  // survives with probability 1/2
      {201, 0, 205, 2}, {208, 1, 212, 2}, {209, 0, 213, 3},
      {241, 0, 245, 7}, {249, 0, 249, 7}, {252, 1, 252, 7},  // 1/128
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.bit ? stateTable[c.state].nextOnOne : stateTable[c.state].nextOnZero, c.successor);
    int survived = 0;
    for (int i = 0; i < 400; ++i) {
      RandomSequence peek = engine.randomSequence;
      const uint32_t r = peek.next();
      const bool survives = (r & ((1u << c.lowBits) - 1)) == 0;
      ASSERT_EQ(learnedState(engine.randomSequence, c.state, c.bit), survives ? c.successor : c.successor - 4)
          << "state " << c.state << ", random word " << r;
      survived += survives;
    }
    EXPECT_GT(survived, 0) << "state " << c.state;
    EXPECT_LT(survived, 400) << "state " << c.state;
  }
}

// Every row of a map set starts at the probabilities the counts suggest.
TEST_F(StateMapsTest, InitialProbabilitiesFollowTheCounts) {
  const StateProbabilityMap start;
  const StateProbabilityRows rows(3);
  const struct {
    int state, probability;
  } cases[] = {{0, 32768}, {1, 504}, {2, 65031}, {3, 254}, {4, 32768}, {5, 32768}, {6, 65281}};
  for (const auto& c : cases) {
    EXPECT_EQ(start.probabilityOf(c.state), c.probability) << "state " << c.state;
    for (int r = 0; r < 3; ++r) EXPECT_EQ(rows.table()[256 * r + c.state], c.probability) << "row " << r;
  }
}

// mix(i, s, bit) learns in row i at the state of that row's previous call,
// not at s, and leaves the other rows as they are.
TEST_F(StateMapsTest, LearnsAtThePreviouslyUsedState) {
  StateProbabilityRows rows(2);
  const uint16_t* row1 = rows.table() + 256;
  EXPECT_EQ(rows.mix(1, 3, 0), 254 >> 4);  // learns a 0 at state 0
  EXPECT_EQ(row1[0], 32768 - 128);
  EXPECT_EQ(row1[3], 254);
  EXPECT_EQ(rows.mix(1, 5, 1), 32768 >> 4);  // learns a 1 at state 3
  EXPECT_EQ(row1[3], 254 + ((65790 - 254) >> 8));
  EXPECT_EQ(row1[5], 32768);
  EXPECT_EQ(rows.table()[0], 32768) << "row 0 has learned nothing";
  EXPECT_EQ(rows.mix(0, 3, 1), 254 >> 4);  // row 0's first call: learns a 1 at state 0
  EXPECT_EQ(rows.table()[0], 32768 + ((65790 - 32768) >> 8));
}

TEST_F(StateMapsTest, ProbabilitiesSaturateWithoutWrapping) {
  StateProbabilityRows rows(1);
  const uint16_t* row = rows.table();
  for (int i = 0; i < 5000; ++i) rows.mix(0, 0, 1);
  EXPECT_EQ(row[0], 65535);
  EXPECT_EQ(rows.mix(0, 0, 1), 65535 >> 4);
  EXPECT_EQ(row[0], 65535) << "65790 - 65535 shifted by 8 is 0";
  for (int i = 0; i < 5000; ++i) rows.mix(0, 0, 0);
  EXPECT_EQ(row[0], 0);
}

TEST_F(StateMapsTest, DirectMapRowUsesOnlyTheBitsThatFit) {
  const struct {
    int entries;
    uint32_t context, row;
  } cases[] = {{2048, 9, 256}, {2048, 8, 0}, {2048, 17, 256}, {4096, 15, 3840}, {65536, 300, 44 * 256}};
  // Each case alone, and all of them side by side in one set.
  DirectMapSet all(engine, {2048, 2048, 2048, 4096, 65536});
  int i = 0;
  for (const auto& c : cases) {
    DirectMapSet map(engine, {c.entries});
    map.setContext(0, c.context);
    all.setContext(i, c.context);
    EXPECT_EQ(map.row(0), c.row) << c.entries << " entries, context " << c.context;
    EXPECT_EQ(all.row(i), c.row) << "map " << i << " of a set";
    ++i;
  }
}

TEST_F(StateMapsTest, DirectMapStartsNeutral) {
  DirectMapSet map(engine, {2048});
  WeightMixer mixer(engine, 8, 1, 1, 0);
  map.setContext(0, 3);
  engine.byteState.partialByte = 1;
  map.mix(mixer);
  ASSERT_EQ(mixer.inputCount(), 1);
  EXPECT_EQ(mixer.inputs()[0], 0) << "logit(2048) >> 2";
}

// The entry chosen at a bit is row + partialByte, and it is the one that
// learns at the next call; under a run of equal bits it settles at 65281
// (ones) or 256 (zeros). The maps of a set each learn in their own table
// and give one input each, in order.
TEST_F(StateMapsTest, DirectMapLearnsAtTheEntryOfTheLastBitAndSettles) {
  DirectMapSet maps(engine, {2048, 256, 4096});
  WeightMixer mixer(engine, 8, 1, 1, 0);
  maps.setContext(0, 9);  // row 256
  maps.setContext(1, 9);  // row 0: the only one
  maps.setContext(2, 9);  // row 2304
  engine.byteState.partialByte = 5;
  maps.mix(mixer);
  ASSERT_EQ(mixer.inputCount(), 3);
  engine.byteState.currentBit = 1;
  engine.byteState.partialByte = 11;
  mixer.train();
  maps.mix(mixer);
  for (const auto& [map, row] : {std::pair{0, 256u}, std::pair{1, 0u}, std::pair{2, 2304u}}) {
    EXPECT_EQ(maps.entry(map, row + 5), 32768 + ((65536 - 32768 + 256) >> 9)) << "map " << map;
    EXPECT_EQ(maps.entry(map, row + 11), 32768) << "map " << map;
  }

  engine.byteState.partialByte = 200;
  for (int i = 0; i < 3000; ++i) {
    mixer.train();
    maps.mix(mixer);
  }
  EXPECT_EQ(maps.entry(0, 256 + 200), 65281);
  EXPECT_EQ(mixer.inputs()[0], 354) << "logit(65281 >> 4) >> 2 = 1419 >> 2";
  // A map whose row changes stops learning at the old one.
  maps.setContext(2, 0);
  engine.byteState.currentBit = 0;
  for (int i = 0; i < 3000; ++i) {
    mixer.train();
    maps.mix(mixer);
  }
  EXPECT_EQ(maps.entry(0, 256 + 200), 256);
  EXPECT_EQ(mixer.inputs()[0], -355) << "logit(16) >> 2 = -1418 >> 2, rounded down";
  EXPECT_EQ(maps.entry(1, 200), 256);
  EXPECT_EQ(mixer.inputs()[1], -355);
  EXPECT_EQ(maps.entry(2, 2304 + 200), 65281 + ((0 - 65281 + 256) >> 9)) << "one zero learnt before the row moved";
  EXPECT_EQ(maps.entry(2, 200), 256);
  EXPECT_EQ(mixer.inputs()[2], -355);
}

}  // namespace
}  // namespace nuvok
