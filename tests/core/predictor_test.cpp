// The predictor's shared byte state, driven through the real predictor (and
// so the whole model at level 1), each test on an engine of its own.
#include "core/bit_predictor.h"

#include <gtest/gtest.h>

#include <string>

#include "core/byte_state.h"
#include "models/main_context_model.h"
#include "tests/support/engine_harness.h"

namespace nuvok {
namespace {

// A level-1 run on the test's own engine, with its model and predictor.
class PredictorRun : public test::FreshEngine {
 protected:
  PredictorRun() {
    sizeHistoryBuffer(engine, 1);
  }

  void codeBit(int bit) {
    engine.byteState.currentBit = bit;
    predictor.updatePredictor(model);
  }

  void codeBytes(const std::string& bytes) {
    for (unsigned char c : bytes)
      for (int i = 7; i >= 0; --i) codeBit((c >> i) & 1);
  }

  MainContextModel model{engine, levelParameters(1)};
  BitPredictor predictor{engine};
};

class PredictorByteState : public ::testing::Test, public PredictorRun {};

TEST_F(PredictorByteState, FirstBitAndFirstByteOfTheRun) {
  EXPECT_EQ(predictor.probability, 2048) << "initial probability";
  const ByteState& bs = engine.byteState;
  codeBit(0);
  EXPECT_EQ(bs.partialByte, 2) << "partialByte after a 0";
  EXPECT_EQ(bs.bitPosition, 1) << "bitPosition after one bit";
  EXPECT_TRUE(predictor.probability >= 0 && predictor.probability <= 4095) << "probability in range";
  for (int i = 6; i >= 0; --i) codeBit((0x5A >> i) & 1);
  EXPECT_EQ(static_cast<int>(bs.historyBuffer[0]), 0x5A) << "history[0]";
  EXPECT_EQ(bs.bytesCoded, 1u) << "bytesCoded";
  EXPECT_EQ(bs.partialByte, 1) << "partialByte";
  EXPECT_EQ(bs.bitPosition, 0) << "bitPosition";
  EXPECT_EQ(bs.recentBytes[1], 0x5A) << "recentBytes[1]";
  EXPECT_EQ(bs.lastFourBytes, 0x5Au) << "lastFourBytes";
  EXPECT_EQ(bs.classHistory, 2u) << "classHistory";
  EXPECT_EQ(bs.nibbleHistory, 5u) << "nibbleHistory";
  codeBit(1);
  EXPECT_EQ(bs.partialByte, 3) << "partialByte after a 1";
}

struct Punctuation {
  const char* name;
  char byte;
  int recent2;            // recentBytes[2] as the models see it
  uint32_t doubledLow24;  // the last three entries of doubledPunctBytes
  uint32_t classBits2to3;
  uint32_t nibbleLow8;
  bool marked;  // markedClassHistory low 10 bits all 1
};

class PredictorPunctuation : public ::testing::TestWithParam<Punctuation>, public PredictorRun {};

// After '.', '?' or ')' the byte before is presented as a '.'; '!' is only
// entered twice and marked; other bytes change nothing.
TEST_P(PredictorPunctuation, RewritesAndMarks) {
  const Punctuation c = GetParam();
  codeBytes(std::string("ab x") + c.byte);
  const ByteState& bs = engine.byteState;
  const uint32_t b = static_cast<unsigned char>(c.byte);
  EXPECT_EQ(bs.recentBytes[1], static_cast<int>(b)) << "recentBytes[1]";
  EXPECT_EQ(bs.recentBytes[2], c.recent2) << "recentBytes[2]";
  EXPECT_EQ(bs.lastFourBytes & 0xFFFF, 0x7800u | b) << "lastFourBytes low 16";
  EXPECT_EQ(bs.doubledPunctBytes & 0xFFFFFF, c.doubledLow24) << "doubledPunctBytes low 24";
  EXPECT_EQ((bs.classHistory >> 2) & 3, c.classBits2to3) << "classHistory bits 2-3";
  EXPECT_EQ(bs.classHistory & 3, static_cast<uint32_t>(byteClass[b >> 4])) << "classHistory bits 0-1";
  EXPECT_EQ(bs.nibbleHistory & 0xFF, c.nibbleLow8) << "nibbleHistory low 8";
  EXPECT_EQ((bs.markedClassHistory & 0x3FF) == 0x3FF, c.marked) << "markedClassHistory marked";
  EXPECT_EQ(static_cast<int>(bs.historyByte(bs.bytesCoded - 2)), 'x') << "history keeps the true byte";
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, PredictorPunctuation,
    ::testing::Values(Punctuation{"period", '.', 46, 0x782E2E, 3, 0x22, true},
                      Punctuation{"question", '?', 46, 0x783F3F, 3, 0x23, true},
                      Punctuation{"paren", ')', 46, 0x782929, 3, 0x22, true},
                      Punctuation{"exclamation", '!', 0x78, 0x782121, 2, 0x72, true},
                      Punctuation{"comma", ',', 0x78, 0x20782C, 2, 0x72, false}),
    [](const ::testing::TestParamInfo<Punctuation>& info) { return std::string(info.param.name); });

// q is the probability given to the value the bit did not take: a miss at
// q >= 1820, a weak prediction at q >= 848.
TEST_F(PredictorByteState, MissAndWeakHistories) {
  const struct {
    int probability, bit;
    uint32_t miss, weak;
  } cases[] = {
      {4000, 1, 0, 0},  // q = 95
      {1000, 0, 0, 1},  // q = 1000
      {1820, 0, 1, 1}, {1819, 0, 0, 1}, {848, 0, 0, 1}, {847, 0, 0, 0},
      {4095 - 1820, 1, 1, 1}, {4095 - 1819, 1, 0, 1}, {4095 - 847, 1, 0, 0},
      {0, 1, 1, 1}, {4095, 0, 1, 1}, {0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    predictor.probability = c.probability;
    codeBit(c.bit);
    const std::string what = "probability " + std::to_string(c.probability) + ", bit " + std::to_string(c.bit);
    EXPECT_EQ(engine.byteState.missHistory & 1, c.miss) << what + ": miss";
    EXPECT_EQ(engine.byteState.weakHistory & 1, c.weak) << what + ": weak";
  }
  // missCount counts the misses among the last eight bits.
  for (int i = 0; i < 10; ++i) {
    predictor.probability = 4095;
    codeBit(0);
  }
  EXPECT_EQ(engine.byteState.missCount, 8) << "missCount after 10 misses";
  for (int i = 0; i < 3; ++i) {
    predictor.probability = 4095;
    codeBit(1);
  }
  EXPECT_EQ(engine.byteState.missCount, 5) << "missCount after 3 hits";
  EXPECT_EQ(engine.byteState.missHistory & 0xFF, 0xF8u) << "missHistory low 8";
}

}  // namespace
}  // namespace nuvok
