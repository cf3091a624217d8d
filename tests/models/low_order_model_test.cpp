// The low-order model: short contexts and the distances since the last byte
// and byte pair, in five small maps with compact checksums.
#include "models/low_order_model.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/weight_mixer.h"
#include "tests/support/engine_harness.h"

namespace nuvok {
namespace {

// Inputs of the first map: positions 0-4 the distance context of the last
// byte, 5-9 that of the last pair; the first of each is the run input.
constexpr int kByteDistanceRun = 0;
constexpr int kPairDistanceRun = 5;
constexpr int kFollower = 0xC8;  // the byte recorded after an occurrence; starts with a 1

class LowOrderModelTest : public ::testing::Test, public test::FreshEngine {
 protected:
  // A fresh engine for each case (SetUp runs again between the cases of a
  // test).
  void SetUp() override {
    model.reset();
    mixer.reset();
    renewEngine();
    startEngine(1024);
    mixer = std::make_unique<WeightMixer>(engine, 88, 1, 1, 0);
    model = std::make_unique<LowOrderModel>(engine);
  }

  // One bit as the model runs on one thread: the contexts at bit position
  // 0, then the maps' two halves in a row.
  void step() {
    ByteState& bs = engine.byteState;
    mixer->train();
    if (bs.bitPosition == 0) model->setContexts(bs);
    model->advanceAndAdd(bs, *mixer);
  }

  // Codes the bytes so that the last of them completes at `completesAt`
  // (bytesCoded jumps there); returns the inputs of the call that follows.
  std::vector<int> codeEndingAt(const std::string& bytes, uint32_t completesAt) {
    engine.byteState.bytesCoded = completesAt - static_cast<uint32_t>(bytes.size());
    std::vector<int> last;
    driver.codeBytes(bytes, [&] {
      step();
      last.assign(mixer->inputs(), mixer->inputs() + mixer->inputCount());
    });
    EXPECT_EQ(engine.byteState.bytesCoded, completesAt);
    return last;
  }

  test::ByteStateDriver driver{engine};
  std::unique_ptr<WeightMixer> mixer;
  std::unique_ptr<LowOrderModel> model;
};

// d = distance since the byte's last occurrence, at most 255, enters as
// d / 4. Two occurrences share the context exactly when their d / 4 agree;
// the second then predicts the follower recorded after the first.
TEST_F(LowOrderModelTest, ByteDistanceIsCappedAndQuartered) {
  const struct {
    uint32_t firstAt, gap;
    bool sameContext;
  } cases[] = {
      {1000, 402, true},  // never seen before: d = 1000 -> 255; then 402 -> 255
      {254, 300, true},   // 63 and 63
      {251, 252, false},  // 62 and 63
      {40, 43, true},     // 10 and 10
      {40, 44, false},    // 10 and 11
  };
  for (const auto& c : cases) {
    SetUp();
    codeEndingAt("P", 1);
    codeEndingAt("X", c.firstAt);
    codeEndingAt(std::string(1, static_cast<char>(kFollower)), c.firstAt + 1);
    const std::vector<int> in = codeEndingAt("X", c.firstAt + c.gap);
    ASSERT_EQ(in.size(), 80u);
    EXPECT_EQ(in[kByteDistanceRun], c.sameContext ? 200 : 0) << "first at " << c.firstAt << ", gap " << c.gap;
  }
}

// The pair distance g enters through e = log16[g] (g < 65536), else
// log16[g >> 8] + 128 (g < 2^24), else log16[g >> 16] + 256, as e / 4.
TEST_F(LowOrderModelTest, PairDistanceIsLogarithmic) {
  const struct {
    uint32_t firstAt, gap;
    bool sameContext;
  } cases[] = {
      {104, 100, true},                                  // e 107 and 106: 26 and 26
      {70000, 65600, true},                              // e 257 and 256: 64 and 64
      {65535, 65536, false},                             // e 255 and 256: 63 and 64
      {(1u << 24) + 5, (1u << 24) + (1u << 20), true},   // e 384 and 385: 96 and 96
      {1000, 1100, false},                               // e 159 and 161: 39 and 40
  };
  for (const auto& c : cases) {
    SetUp();
    codeEndingAt("P", 1);
    codeEndingAt("UV", c.firstAt);
    codeEndingAt(std::string(1, static_cast<char>(kFollower)), c.firstAt + 1);
    const std::vector<int> in = codeEndingAt("UV", c.firstAt + c.gap);
    ASSERT_EQ(in.size(), 80u);
    EXPECT_EQ(in[kPairDistanceRun], c.sameContext ? 200 : 0) << "first at " << c.firstAt << ", gap " << c.gap;
  }
}

// 16 contexts of 5 inputs each (compact checksums) once contexts are set,
// with the indexed checksum mode back in place after every bit.
TEST_F(LowOrderModelTest, CompactModeDuringItsMapsOnly) {
  int calls = 0;
  driver.codeBytes("low order", [&] {
    ASSERT_EQ(engine.byteState.checksumIndexBits, 3);
    step();
    EXPECT_EQ(engine.byteState.checksumIndexBits, 3);
    EXPECT_EQ(mixer->inputCount(), calls < 7 ? 0 : 80) << "call " << calls;
    ++calls;
  });
}

}  // namespace
}  // namespace nuvok
