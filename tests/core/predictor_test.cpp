// The predictor's shared byte state, driven through the real predictor (and
// so the whole model at level 1). The model and the refiners exist once per
// process, so each scenario runs in a freshly started copy of the tests.
#include "core/bit_predictor.h"

#include <gtest/gtest.h>

#include <string>

#include "core/byte_state.h"
#include "models/main_context_model.h"
#include "tests/support/engine_harness.h"

namespace nuvok {
namespace {

void startRun() { sizeHistoryBuffer(test::engine, 1); }

void codeBit(BitPredictor& p, MainContextModel& model, int bit) {
  test::engine.byteState.currentBit = bit;
  p.updatePredictor(model);
}

void codeBytes(BitPredictor& p, MainContextModel& model, const std::string& bytes) {
  for (unsigned char c : bytes)
    for (int i = 7; i >= 0; --i) codeBit(p, model, (c >> i) & 1);
}

TEST(PredictorByteState, FirstBitAndFirstByteOfTheRun) {
  EXPECT_IN_FRESH_ENGINE([](test::Findings& f) {
    startRun();
    MainContextModel model(test::engine, levelParameters(1));
    BitPredictor p(test::engine);
    f.equal("initial probability", p.probability, 2048);
    const ByteState& bs = test::engine.byteState;
    codeBit(p, model, 0);
    f.equal("partialByte after a 0", bs.partialByte, 2);
    f.equal("bitPosition after one bit", bs.bitPosition, 1);
    f.check("probability in range", p.probability >= 0 && p.probability <= 4095);
    for (int i = 6; i >= 0; --i) codeBit(p, model, (0x5A >> i) & 1);
    f.equal("history[0]", static_cast<int>(bs.historyBuffer[0]), 0x5A);
    f.equal("bytesCoded", bs.bytesCoded, 1u);
    f.equal("partialByte", bs.partialByte, 1);
    f.equal("bitPosition", bs.bitPosition, 0);
    f.equal("recentBytes[1]", bs.recentBytes[1], 0x5A);
    f.equal("lastFourBytes", bs.lastFourBytes, 0x5Au);
    f.equal("classHistory", bs.classHistory, 2u);
    f.equal("nibbleHistory", bs.nibbleHistory, 5u);
    codeBit(p, model, 1);
    f.equal("partialByte after a 1", bs.partialByte, 3);
  });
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

class PredictorPunctuation : public ::testing::TestWithParam<Punctuation> {};

// After '.', '?' or ')' the byte before is presented as a '.'; '!' is only
// entered twice and marked; other bytes change nothing.
TEST_P(PredictorPunctuation, RewritesAndMarks) {
  const Punctuation c = GetParam();
  EXPECT_IN_FRESH_ENGINE([c](test::Findings& f) {
    startRun();
    MainContextModel model(test::engine, levelParameters(1));
    BitPredictor p(test::engine);
    codeBytes(p, model, std::string("ab x") + c.byte);
    const ByteState& bs = test::engine.byteState;
    const uint32_t b = static_cast<unsigned char>(c.byte);
    f.equal("recentBytes[1]", bs.recentBytes[1], static_cast<int>(b));
    f.equal("recentBytes[2]", bs.recentBytes[2], c.recent2);
    f.equal("lastFourBytes low 16", bs.lastFourBytes & 0xFFFF, 0x7800u | b);
    f.equal("doubledPunctBytes low 24", bs.doubledPunctBytes & 0xFFFFFF, c.doubledLow24);
    f.equal("classHistory bits 2-3", (bs.classHistory >> 2) & 3, c.classBits2to3);
    f.equal("classHistory bits 0-1", bs.classHistory & 3, static_cast<uint32_t>(byteClass[b >> 4]));
    f.equal("nibbleHistory low 8", bs.nibbleHistory & 0xFF, c.nibbleLow8);
    f.equal("markedClassHistory marked", (bs.markedClassHistory & 0x3FF) == 0x3FF, c.marked);
    f.equal("history keeps the true byte", static_cast<int>(bs.historyByte(bs.bytesCoded - 2)), 'x');
  });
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
TEST(PredictorByteState, MissAndWeakHistories) {
  EXPECT_IN_FRESH_ENGINE([](test::Findings& f) {
    startRun();
    MainContextModel model(test::engine, levelParameters(1));
    BitPredictor p(test::engine);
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
      p.probability = c.probability;
      codeBit(p, model, c.bit);
      const std::string what = "probability " + std::to_string(c.probability) + ", bit " + std::to_string(c.bit);
      f.equal(what + ": miss", test::engine.byteState.missHistory & 1, c.miss);
      f.equal(what + ": weak", test::engine.byteState.weakHistory & 1, c.weak);
    }
    // missCount counts the misses among the last eight bits.
    for (int i = 0; i < 10; ++i) {
      p.probability = 4095;
      codeBit(p, model, 0);
    }
    f.equal("missCount after 10 misses", test::engine.byteState.missCount, 8);
    for (int i = 0; i < 3; ++i) {
      p.probability = 4095;
      codeBit(p, model, 1);
    }
    f.equal("missCount after 3 hits", test::engine.byteState.missCount, 5);
    f.equal("missHistory low 8", test::engine.byteState.missHistory & 0xFF, 0xF8u);
  });
}

}  // namespace
}  // namespace nuvok
