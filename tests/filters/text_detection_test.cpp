// Dictionary discovery, sampling and the flag and dictionary decision.
#include <gtest/gtest.h>

#include "filters/text_detection.h"
#include "tests/wordtransform/transform_fixture.h"

namespace nuvok::test {
namespace {

// Tests how detection picks dictionaries and flags from a sample of the input. discover() fills
// the global wordDictionary from the files a test has put in dir_, so it comes after the add calls
// and before detect(). detect() runs detectText on a stream of the text; the tests then read hits,
// byte counts and chosen dictionaries from wordDictionary, and the flags from transformFlags.
class TextDetectionTest : public ::testing::Test {
 protected:
  // Detects `text` with the dictionaries currently discovered.
  int detect(const std::string& text) {
    std::FILE* f = streamOf(text);
    // Detection clears bits in this global, so without the reset a second call in one test would
    // start from the flags the first one left.
    transformFlags = DefaultTransformFlags;
    const int flags = detectText(f, DetectionChunkSize, DetectionChunkCount);
    EXPECT_EQ(std::ftell(f), 0);
    std::fclose(f);
    return flags;
  }
  void discover() { discoverDictionaries(DictionaryPattern, dictionaryDirectory()); }

  DictionaryDir dir_;
};

// The order is that of the names before lower-casing: 'T' (0x54) sorts before 't' (0x74), so DICT2
// comes ahead of dict1. '1' (0x31) sorts before '_' (0x5F), which puts dict_shB last. The pattern
// ignores case.
TEST_F(TextDetectionTest, ListsMatchingFilesInByteOrderWithLowerCasedNames) {
  dir_.add("temp_ZNTW_dict_shB.dic", dictionaryText({"b"}));
  dir_.add("TEMP_ZNTW_DICT2.DIC", dictionaryText({"c"}));
  dir_.add("temp_ZNTW_dict1.dic", dictionaryText({"a"}));
  dir_.add("other.dic", dictionaryText({"d"}));
  discover();
  const std::vector<std::string> expected = {"temp_zntw_dict2.dic", "temp_zntw_dict1.dic", "temp_zntw_dict_shb.dic"};
  EXPECT_EQ(wordDictionary.dictionaryNames, expected);
  EXPECT_EQ(wordDictionary.dictionaryCount, 3);
}

TEST_F(TextDetectionTest, BuiltinTakesItsPlaceWhenNoFileHasItsName) {
  dir_.add("temp_ZNTW_dict0.dic", dictionaryText({"a"}));
  dir_.add("temp_ZNTW_dict2.dic", dictionaryText({"c"}));
  discover();
  const std::vector<std::string> expected = {"temp_zntw_dict0.dic", "temp_zntw_dict1.dic", "temp_zntw_dict2.dic"};
  EXPECT_EQ(wordDictionary.dictionaryNames, expected);
}

// With the built-in block there are 261 names. Indexes 0 to 99 hold files 000 to 099, index 100
// the built-in, and 101 to 254 files 100 to 253; the last six files are left out.
TEST_F(TextDetectionTest, UsesTheFirst255Files) {
  for (int i = 0; i < 260; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "temp_ZNTW_dict%03d.dic", i);
    dir_.add(name, dictionaryText({"w" + std::to_string(i)}));
  }
  discover();
  EXPECT_EQ(wordDictionary.dictionaryCount, 255);
  // The built-in block sorts as "temp_ZNTW_dict1.dic", before "...100.dic".
  EXPECT_EQ(wordDictionary.dictionaryNames[99], "temp_zntw_dict099.dic");
  EXPECT_EQ(wordDictionary.dictionaryNames[100], "temp_zntw_dict1.dic");
  EXPECT_EQ(wordDictionary.dictionaryNames[101], "temp_zntw_dict100.dic");
  EXPECT_EQ(wordDictionary.dictionaryNames[254], "temp_zntw_dict253.dic");
  // The tags of a dictionary start at 1500 times its index. File 253 sits at index 254 because the
  // built-in comes before it, so its first word has tag 381000.
  EXPECT_EQ(wordDictionary.detectionWords.find("w253")->second, 1500 * 254);
}

TEST_F(TextDetectionTest, FileWithoutWordsKeepsLaterTagsInPlace) {
  dir_.add("temp_ZNTW_dict1.dic", dictionaryText({}));
  dir_.add("temp_ZNTW_dict2.dic", dictionaryText({"alpha"}));
  discover();
  detect("alpha alpha alpha ");
  // A dictionary without words still takes up its index and its range of tags; otherwise the hits
  // on "alpha" would be credited to index 0.
  EXPECT_EQ(wordDictionary.dictionaryHits[0], 0);
  EXPECT_EQ(wordDictionary.dictionaryHits[1], 3);
}

TEST_F(TextDetectionTest, TakesTheFirst250WordsAndCharsetVariants) {
  std::vector<std::string> words;
  for (int i = 0; i < 300; ++i) words.push_back("w" + std::to_string(i));
  words[0] = "caf\xE9";
  // Charset 0 lowercase holds 0xE9, charset 1 spells it 0x82.
  dir_.add("temp_ZNTW_dict1.dic", dictionaryText(words, {"\xC9", "\xE9", "\x90", "\x82"}));
  discover();
  const auto& table = wordDictionary.detectionWords;
  EXPECT_EQ(table.count("w249"), 1u);
  EXPECT_EQ(table.count("w250"), 0u);
  ASSERT_EQ(table.count("caf\x82"), 1u);
  EXPECT_EQ(table.find("caf\x82")->second, 1);
  // 250 words plus one respelling of the first; a pure ASCII word is spelled alike in both
  // charsets and adds no second entry.
  EXPECT_EQ(table.size(), 251u);
}

struct ChunkCase {
  const char* name;
  int length;
  int expectedCount;  // sampled bytes of the filler
};

// Takes WithParamInterface because TextDetectionTest already derives from testing::Test;
// TestWithParam would bring in a second copy of that base.
class ChunkingTest : public TextDetectionTest, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(ChunkingTest, SamplesWholeFileOrFiveChunks) {
  discover();
  detect(std::string(static_cast<size_t>(GetParam().length), 'x'));
  EXPECT_EQ(wordDictionary.byteFrequency['x'], GetParam().expectedCount);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChunkingTest,
                         ::testing::Values(ChunkCase{"Empty", 0, 0}, ChunkCase{"ShorterThan51200", 51199, 51199},
                                           ChunkCase{"Exactly51200", 51200, 51200},
                                           ChunkCase{"LongerInFiveChunks", 100000, 51200}),
                         [](const auto& info) { return std::string(info.param.name); });

// 100000 / 5 gives a stride of 20000, so chunk 1 covers offsets 20000 to 30239, and 30240 to 39999
// are not sampled.
TEST_F(TextDetectionTest, ChunksStartAtMultiplesOfTheStride) {
  discover();
  std::string text(100000, 'x');
  for (int k = 0; k < 5; ++k) text[20000 * k] = static_cast<char>('A' + k);
  text[20000 + 10239] = '1';  // last byte of chunk 1
  text[20000 + 10240] = '2';  // first byte after it
  detect(text);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(wordDictionary.byteFrequency['a' + k], 0) << k;  // letters are counted raw
  for (int k = 0; k < 5; ++k) EXPECT_EQ(wordDictionary.byteFrequency['A' + k], 1) << k;
  EXPECT_EQ(wordDictionary.byteFrequency['1'], 1);
  EXPECT_EQ(wordDictionary.byteFrequency['2'], 0);
}

struct FoldCase {
  const char* name;
  std::string text;
  bool keepsFold;
  int foldedByte;  // a byte counted in folded form, or -1
};

class FoldDetectionTest : public TextDetectionTest, public ::testing::WithParamInterface<FoldCase> {};

// A valid pair counts as one byte: C3 A9 gives ((C3 & 3) << 6) | (A9 & 3F) = E9. Plain ASCII has
// nothing to fold, and a lone E9, or a C3 followed by 41, clears the flag; that C3 is then counted
// as it stands.
TEST_P(FoldDetectionTest, DecidesUtf8Fold) {
  // Enough dictionary words that the flags survive the decision.
  dir_.add("temp_ZNTW_dict1.dic", dictionaryText({"word"}));
  discover();
  std::string text;
  for (int i = 0; i < 40; ++i) text += "word ";
  detect(text + GetParam().text);
  EXPECT_EQ((transformFlags & Utf8Fold) != 0, GetParam().keepsFold);
  if (GetParam().foldedByte >= 0) {
    EXPECT_EQ(wordDictionary.byteFrequency[GetParam().foldedByte], 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FoldDetectionTest,
                         ::testing::Values(FoldCase{"PureAscii", "plain text", false, -1},
                                           FoldCase{"TwoByteSequences", "caf\xC3\xA9 \xC2\xA0", true, 0xE9},
                                           FoldCase{"OtherHighByte", "caf\xC3\xA9 \xE9", false, -1},
                                           FoldCase{"BadContinuation", "\xC3\x41", false, 0xC3}),
                         [](const auto& info) { return std::string(info.param.name); });

// The one hit is the word that opens the text, since no line feed comes before it. After a line
// feed the first letter is left out, even behind a space, so "the" on the second and third lines
// does not match.
TEST_F(TextDetectionTest, FirstLetterOfEachLineIsSkipped) {
  dir_.add("temp_ZNTW_dict1.dic", dictionaryText({"the"}));
  discover();
  detect("the x\nthe x\n the x\n");
  EXPECT_EQ(wordDictionary.dictionaryHits[0], 1);
}

std::string repeated(const std::string& piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

TEST_F(TextDetectionTest, ChoosesTheMatchingPrimaryAndKeepsDictionaryFlags) {
  dir_.add("temp_ZNTW_dict1.dic", dictionaryText({"zzz"}));
  dir_.add("temp_ZNTW_dict2.dic", dictionaryText({"alpha", "beta"}));
  discover();
  const int flags = detect(repeated("alpha beta, ", 50));
  EXPECT_EQ(wordDictionary.primaryDictionary, 1);
  EXPECT_EQ(wordDictionary.secondaryDictionary, -1);
  EXPECT_EQ(wordDictionary.primarySuffixLength, 1);
  EXPECT_EQ(wordDictionary.matchedWords, 100);
  EXPECT_EQ(flags, transformFlags);
  EXPECT_EQ(flags & (UseDictionary | PureText | CapitalMarkers), UseDictionary | PureText | CapitalMarkers);
}

TEST_F(TextDetectionTest, EqualHitsGoToTheLowerIndex) {
  dir_.add("temp_ZNTW_dict1.dic", dictionaryText({"alpha"}));
  dir_.add("temp_ZNTW_dict2.dic", dictionaryText({"alpha"}));
  discover();
  detect(repeated("alpha ", 60));
  EXPECT_EQ(wordDictionary.primaryDictionary, 0);
}

// 24 matches are too few, while the fold cases above keep their flags with 40. Equality with 0xC0
// means that every other flag has been dropped.
TEST_F(TextDetectionTest, TooFewMatchesGiveExactlyC0) {
  dir_.add("temp_ZNTW_dict1.dic", dictionaryText({"alpha"}));
  discover();
  EXPECT_EQ(detect(repeated("alpha ", 24) + "other words"), 0xC0);
  EXPECT_EQ(detect("nothing here matches"), 0xC0);
  EXPECT_EQ(detect(""), 0xC0);
}

TEST_F(TextDetectionTest, ControlBytesClearPureTextButFlagsKeepC0) {
  dir_.add("temp_ZNTW_dict1.dic", dictionaryText({"alpha"}));
  discover();
  const int flags = detect(repeated("alpha\x01\x02\x03 ", 100));
  EXPECT_EQ(flags & 0xC0, 0xC0);
  EXPECT_EQ(flags & PunctuationSpacing, 0);
}

TEST_F(TextDetectionTest, PreviousSecondaryWinsUnlessBeatenByHalfAgain) {
  dir_.add("temp_ZNTW_dict1.dic", dictionaryText({"zzz"}));
  dir_.add("temp_ZNTW_dict_shA.dic", dictionaryText({"alpha"}));
  dir_.add("temp_ZNTW_dict_shB.dic", dictionaryText({"alpha", "beta"}));
  discover();
  const std::string mixed = repeated("alpha ", 100) + repeated("beta ", 40);
  // The previous choice is global and may be left over from an earlier detection; -1 stands for
  // none.
  wordDictionary.previousSecondary = -1;
  detect(repeated("alpha ", 100));
  EXPECT_EQ(wordDictionary.secondaryDictionary, 1);  // equal hits: the lower index
  // The call above left index 1 as the previous choice. Without it B would win here with 140 hits
  // against 100, as it does once the choice is reset.
  detect(mixed);
  EXPECT_EQ(wordDictionary.secondaryDictionary, 1);  // B has 140 hits, A 100 x 1.5
  EXPECT_EQ(wordDictionary.secondarySuffixLength, 1);
  wordDictionary.previousSecondary = -1;
  detect(mixed);
  EXPECT_EQ(wordDictionary.secondaryDictionary, 2);
  // The last call chose index 2, so index 1 is put back as the one to beat.
  wordDictionary.previousSecondary = 1;
  detect(repeated("alpha ", 100) + repeated("beta ", 60));
  EXPECT_EQ(wordDictionary.secondaryDictionary, 2);  // 160 > 150
}

}  // namespace
}  // namespace nuvok::test
