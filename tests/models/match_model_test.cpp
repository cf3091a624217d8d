// The match model: finding the last occurrence of the recent bytes and
// predicting the byte that followed it.
#include "models/match_model.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/level_parameters.h"
#include "core/weight_mixer.h"
#include "tests/support/engine_harness.h"

namespace nuvok {
namespace {

struct Inputs {
  int bitPosition, strength, length;  // the two inputs: log16-based and length-based
};

class MatchModelTest : public ::testing::Test, public test::FreshEngine {
 protected:
  void SetUp() override { start(int64_t{1} << 20); }

  void start(int64_t historySize) {
    startEngine(historySize);
    model = std::make_unique<MatchModel>(engine, levelParameters(1).matchEntries);
  }

  // Codes the bytes and returns the inputs of every call that followed.
  std::vector<Inputs> feed(const std::string& bytes) {
    std::vector<Inputs> out;
    driver.codeBytes(bytes, [&] {
      mixer.train();
      model->mix(mixer);
      EXPECT_EQ(mixer.inputCount(), 2);
      out.push_back({engine.byteState.bitPosition, mixer.inputs()[0], mixer.inputs()[1]});
    });
    return out;
  }

  static int sign(int byte, int bitPosition) { return ((byte >> (7 - bitPosition)) & 1) ? 1 : -1; }

  test::ByteStateDriver driver{engine};
  WeightMixer mixer{engine, 8, 1, 1, 0};
  std::unique_ptr<MatchModel> model;
};

// At level 1 the hash covers the last 6 bytes, the oldest only through its
// low 2 bits: "Eabcde" finds "Aabcde" ('A' + 1 and 'E' + 1 agree modulo 4),
// and the backward check stops at 'E' / 'A', so the match has length 5.
TEST_F(MatchModelTest, MatchOfFiveBytesGivesTheReferenceInputs) {
  const std::vector<Inputs> found = feed("Aabcdez" "Eabcde");
  EXPECT_EQ(found.back().bitPosition, 0);
  EXPECT_EQ(model->matchLength(), 5);
  EXPECT_EQ(found.back().strength, -259) << "'z' starts with a 0: log16[5] x 7";
  EXPECT_EQ(found.back().length, -320) << "5 x 64";

  const std::vector<Inputs> z = feed("z");
  for (int pos = 1; pos < 8; ++pos) {
    EXPECT_EQ(z[pos - 1].strength, sign('z', pos) * 259) << "bit " << pos;
    EXPECT_EQ(z[pos - 1].length, sign('z', pos) * 320) << "bit " << pos;
  }
  // The match goes on to predict 'E' with length 6.
  EXPECT_EQ(model->matchLength(), 6);
  EXPECT_EQ(z.back().strength, -log16(6) * 7);
  EXPECT_EQ(z.back().length, -384);
}

// When a bit of the predicted byte is wrong, the rest of the byte gets
// zeros, and the next byte starts with a fresh lookup.
TEST_F(MatchModelTest, WrongBitEndsTheMatch) {
  feed("Aabcdez" "Eabcdez");
  ASSERT_EQ(model->matchLength(), 6);  // predicts 'E' = 0100 0101
  const std::vector<Inputs> q = feed("Q");  // 0101 0001: differs at bit 3
  for (int pos = 1; pos <= 3; ++pos) EXPECT_EQ(q[pos - 1].length, sign('E', pos) * 384) << "bit " << pos;
  for (int pos = 4; pos <= 7; ++pos) {
    EXPECT_EQ(q[pos - 1].strength, 0) << "bit " << pos;
    EXPECT_EQ(q[pos - 1].length, 0) << "bit " << pos;
  }
  EXPECT_EQ(q.back().strength, 0) << "no earlier \"bcdezQ\"";
  EXPECT_EQ(q.back().length, 0);
  EXPECT_EQ(model->matchLength(), 0);
}

// The length input stops growing at 32 (2048); the length itself at 2047.
TEST_F(MatchModelTest, LongMatches) {
  std::string s;
  for (int i = 0; i < 40; ++i) s += static_cast<char>(0xA0 + i);
  feed(s);
  const struct {
    int length, lengthInput;
  } cases[] = {{31, 1984}, {32, 2048}, {39, 2048}};
  size_t fed = 0;
  for (const auto& c : cases) {
    const std::vector<Inputs> in = feed(s.substr(fed, c.length - fed));
    fed = c.length;
    ASSERT_EQ(model->matchLength(), c.length);
    EXPECT_EQ(in.back().strength, log16(c.length) * 7) << "length " << c.length;
    EXPECT_EQ(in.back().length, c.lengthInput) << "length " << c.length;
  }

  start(int64_t{1} << 20);
  const std::vector<Inputs> run = feed(std::string(3000, 'a'));
  EXPECT_EQ(model->matchLength(), 2047);
  EXPECT_EQ(run.back().strength, -log16(2047) * 7);
  EXPECT_EQ(run.back().length, -2048);
}

// A candidate as old as the history buffer is ignored, even where the
// wrapped buffer would still seem to match.
TEST_F(MatchModelTest, CandidatesOlderThanTheHistoryAreIgnored) {
  const struct {
    int64_t historySize;
    int length;
  } cases[] = {{64, 0}, {128, 6}};
  std::string filler;
  for (int i = 0; i < 57; ++i) filler += static_cast<char>(0x80 + i);
  for (const auto& c : cases) {
    start(c.historySize);
    // "Aabcde" ends at 6 and again at 70: 64 bytes apart.
    const std::vector<Inputs> in = feed("Aabcdez" + filler + "Aabcde");
    EXPECT_EQ(model->matchLength(), c.length) << "history of " << c.historySize;
    EXPECT_EQ(in.back().length, c.length * -64) << "history of " << c.historySize;
  }
}

}  // namespace
}  // namespace nuvok
