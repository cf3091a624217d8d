// The main context model: order hashes with the sentence-end insertion,
// knownOrder, and the mixer input layout.
#include "models/main_context_model.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "tests/support/engine_harness.h"

namespace nuvok {
namespace {

class MainContextModelTest : public ::testing::Test, public test::FreshEngine {
 protected:
  void start(int level) {
    model.reset();
    renewEngine();
    startEngine(int64_t{1} << (19 + level));
    model = std::make_unique<MainContextModel>(engine, levelParameters(level));
  }
  void SetUp() override { start(1); }

  template <typename Check>
  void feed(const std::string& bytes, Check&& check) {
    driver.codeBytes(bytes, [&] {
      model->predict();
      check();
    });
  }
  void feed(const std::string& bytes) {
    feed(bytes, [] {});
  }

  test::ByteStateDriver driver{engine};
  std::unique_ptr<MainContextModel> model;
};

// Expected hashes and sentence-end history for a sequence in which '|'
// marks the virtual zero byte: the order hashes take a 0 there, the
// sentence-end history takes the punctuation byte a second time.
struct Expected {
  std::array<uint32_t, 14> hashes{};
  uint32_t sentenceEnd = 0;
  explicit Expected(const std::string& marked) {
    unsigned char previous = 0;
    for (unsigned char c : marked) {
      const bool virtualZero = c == '|';
      for (int k = 13; k >= 1; --k) hashes[k] = hashes[k - 1] * 257u + (virtualZero ? 0u : c);
      sentenceEnd = sentenceEnd * 256u + (virtualZero ? previous : c);
      previous = c;
    }
  }
};

TEST_F(MainContextModelTest, LoneSentenceEndGetsAVirtualZeroByte) {
  const struct {
    std::string bytes, marked;
  } cases[] = {
      {"a. B", "a.| B"},
      {"a.. ", "a.. "},  // the '.' is not alone
      {"x! y", "x!| y"},
      {"x?a", "x?|a"},
      {"a.!", "a.|!"},
      {"a!!", "a!!"},
      {"a) b", "a) b"},  // ')' is not a sentence end
      {". x", ".| x"},    // before the first byte the history holds zeros
  };
  for (const auto& c : cases) {
    SetUp();
    feed(c.bytes);
    const Expected e(c.marked);
    for (int k = 0; k < 14; ++k) EXPECT_EQ(model->modelState().orderHashes[k], e.hashes[k]) << c.bytes << ": order " << k;
    EXPECT_EQ(model->modelState().sentenceEndBytes, e.sentenceEnd) << c.bytes;
  }
}

TEST_F(MainContextModelTest, KnownOrderIsZeroForNewContexts) {
  std::string distinct;
  for (int i = 0; i < 40; ++i) distinct += static_cast<char>(0x30 + i);
  feed(distinct, [this] { EXPECT_EQ(model->modelState().knownOrder, 0) << "after " << engine.byteState.bytesCoded << " bytes"; });
}

TEST_F(MainContextModelTest, KnownOrderIsSixWhenEveryContextIsKnown) {
  feed(std::string(20, 'a'));
  feed("a", [this] { EXPECT_EQ(model->modelState().knownOrder, 6) << "bit position " << engine.byteState.bitPosition; });
}

// In a run of 20 'a's each context's run count is twice its earlier
// occurrences: 34 for order 3 (first complete after byte 3), 14 for order 13,
// 38 for order 0. The inputs of the order-13 and order-0 contexts count
// 1.5 times.
TEST_F(MainContextModelTest, RunInputsAndTheWeightOfTheLastTwoContexts) {
  feed(std::string(20, 'a'));
  const int16_t* in = model->mixer()->inputs();
  const int first = 3;  // after the constant and the match model's two
  EXPECT_EQ(in[first + 0 * 6], -(log16(35) << 3)) << "order 3";
  EXPECT_EQ(in[first + 5 * 6], 3 * -(log16(15) << 3) / 2) << "order 13";
  EXPECT_EQ(in[first + 6 * 6], 3 * -(log16(39) << 3) / 2) << "order 0";
}

TEST_F(MainContextModelTest, InputLayoutByLevel) {
  const struct {
    int level, firstByte, later;
  } cases[] = {
      {1, 8, 48},    // 1 + 2 + 3 (the hashed maps add nothing yet), then 1 + 2 + 42 + 3
      {4, 16, 448},  // 6 + the nine direct maps, then 443 padded
  };
  for (const auto& c : cases) {
    start(c.level);
    int calls = 0;
    feed("ab", [&] {
      EXPECT_EQ(model->mixer()->inputCount(), calls < 7 ? c.firstByte : c.later)
          << "level " << c.level << ", call " << calls;
      EXPECT_EQ(model->mixer()->selectedCount(), 6);
      ++calls;
    });
  }
}

}  // namespace
}  // namespace nuvok
