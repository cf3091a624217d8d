// The word model's word, sentence and line state.
#include "models/word_model.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/weight_mixer.h"
#include "tests/support/engine_harness.h"

namespace nuvok {
namespace {

// The products wrap modulo 2^32 and letter order counts: "b" gives 98, "end" gives (101 * 8416 +
// 110) * 8416 + 100. Nothing is folded here, so the letters must already be in lower case to match
// what the model stores.
uint32_t wordHashOf(const std::string& lowerCaseLetters) {
  uint32_t h = 0;
  for (unsigned char c : lowerCaseLetters) h = h * 8416u + c;
  return h;
}

class WordModelTest : public ::testing::Test, public test::FreshEngine {
 protected:
  // A fresh engine for each case (SetUp runs again between the cases of a
  // test).
  void SetUp() override {
    model.reset();
    mixer.reset();
    renewEngine();
    startEngine(1 << 20);
    mixer = std::make_unique<WeightMixer>(engine, 280, 1, 1, 0);
    // A map of 8 MiB (the size of the word map's section at level 1).
    model = std::make_unique<WordModel>(engine, modelState, MapSection{int64_t{1} << 23, 45});
  }

  // One bit as the model runs on one thread: the contexts at bit position
  // 0, then the map's two halves in a row.
  void step() {
    mixer->train();
    if (engine.byteState.bitPosition == 0) model->setContexts(engine.byteState);
    model->advanceAndAdd(*mixer);
  }

  void feed(const std::string& bytes) {
    driver.codeBytes(bytes, [&] { step(); });
  }

  test::ByteStateDriver driver{engine};
  std::unique_ptr<WeightMixer> mixer;
  std::unique_ptr<WordModel> model;
};

TEST_F(WordModelTest, WordHashFoldsCaseAndEndsAtTheSpace) {
  const ModelState& ms = modelState;
  feed("The");
  const uint32_t the = (116u * 8416u + 104u) * 8416u + 101u;
  EXPECT_EQ(ms.currentWord, the) << "'T' is folded to 't'";
  EXPECT_EQ(ms.letterCount, 3);
  EXPECT_EQ(ms.letterHistory & 0xF, 0x7u);
  feed(" ");
  EXPECT_EQ(ms.currentWord, 0u);
  EXPECT_EQ(ms.previousWord1, the * 11u);
  EXPECT_EQ(ms.wordsInSentence, 1);
  EXPECT_EQ(ms.spaceCount, 1);
  EXPECT_EQ(ms.spaceHistory & 3, 1u);
  EXPECT_EQ(ms.letterHistory & 0xF, 0xEu);
}

// '.' and '?' end the sentence of the word they end: the previous words are
// rescaled around a pseudo-word 46. '!' ends the word only. A '.' with no
// word before it ends nothing.
TEST_F(WordModelTest, SentenceEnds) {
  const uint32_t end = wordHashOf("end");
  const struct {
    std::string text;
    uint32_t previousWord1, previousWord2;
    int wordsInSentence;
  } cases[] = {
      {"a b end.", 46, end * 11u * 7u, 0},
      {"a b end. ", 46, end * 11u * 7u, 0},
      {"a b end? ", 46, end * 11u * 7u, 0},
      {"a b end! ", end * 11u, wordHashOf("b") * 11u * 13u, 3},
      {"a b end ..", end * 11u, wordHashOf("b") * 11u * 13u, 3},
  };
  for (const auto& c : cases) {
    SetUp();
    feed(c.text);
    const ModelState& ms = modelState;
    EXPECT_EQ(ms.currentWord, 0u) << c.text;
    EXPECT_EQ(ms.previousWord1, c.previousWord1) << c.text;
    EXPECT_EQ(ms.previousWord2, c.previousWord2) << c.text;
    EXPECT_EQ(ms.wordsInSentence, c.wordsInSentence) << c.text;
  }
}

// Bytes 128 and up are letters, except right after byte 12.
TEST_F(WordModelTest, HighBytesAreLettersExceptAfterTheEscape) {
  const struct {
    std::string bytes;
    uint32_t currentWord;
    int letterCount;
  } cases[] = {
      {"\x0C\xC5", 0, 0},
      {"x\xC5", 120u * 8416u + 0xC5u, 2},
      {"\xC5", 0xC5u, 1},
      {"\xC5\x0C\xC5\xC5", 0xC5u, 2},  // the escaped byte ends the word; the next one starts one
      {"A", 97u, 1},
      {"Z[", 0, 1},  // '[' (91) is not folded and not a letter
  };
  for (const auto& c : cases) {
    SetUp();
    feed(c.bytes);
    EXPECT_EQ(modelState.currentWord, c.currentWord) << "case of " << c.bytes.size() << " bytes";
    EXPECT_EQ(modelState.letterCount, c.letterCount) << "case of " << c.bytes.size() << " bytes";
  }
}

TEST_F(WordModelTest, ColumnAndNewlines) {
  const struct {
    std::string text;
    int column, lastNewline, previousNewline;
  } cases[] = {
      {"a", 3, -2, -3},  // bytesCoded + 2 at the start of the run
      {"abc", 5, -2, -3},
      {std::string(40, 'a'), 31, -2, -3},
      {"ab\n", 1, 2, -2},
      {"ab\ncd", 3, 2, -2},
      {"ab\ncd\ne", 2, 5, 2},
  };
  for (const auto& c : cases) {
    SetUp();
    feed(c.text);
    EXPECT_EQ(modelState.column, c.column) << c.text;
    EXPECT_EQ(modelState.lastNewline, c.lastNewline) << c.text;
    EXPECT_EQ(modelState.previousNewline, c.previousNewline) << c.text;
  }
}

TEST_F(WordModelTest, SpaceAndLetterCountsFollowTheir32ByteWindows) {
  feed(std::string(40, 'a'));
  EXPECT_EQ(modelState.letterCount, 32);
  feed(std::string(10, ' '));
  EXPECT_EQ(modelState.letterCount, 22);
  EXPECT_EQ(modelState.spaceCount, 10);
  EXPECT_EQ(modelState.spaceHistory, 0x3FFu);
}

TEST_F(WordModelTest, FortyFiveContextsOfSixInputs) {
  int calls = 0;
  driver.codeBytes("words", [&] {
    step();
    EXPECT_EQ(mixer->inputCount(), calls < 7 ? 0 : 270) << "call " << calls;
    ++calls;
  });
}

}  // namespace
}  // namespace nuvok
