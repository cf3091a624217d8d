// Dictionary files: the line rule, duplicates, the entry cap, secondary-first
// indices, the charset choice and checks, and name resolution.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/wordtransform/transform_fixture.h"
#include "wordtransform/word_coder.h"

namespace nuvok::test {
namespace {

// Reads the entries back in index order. Numbering starts at 1, so element 0 of the result is
// entry 1. The length is passed explicitly, which keeps empty words in the list. At the entry cap
// nextIndex is itself the last stored entry (see CapsEntriesAt44880), so this loop would leave
// that one out.
std::vector<std::string> storedEntries() {
  const WordDictionary& d = wordDictionary;
  std::vector<std::string> entries;
  for (int e = 1; e < d.nextIndex; ++e)
    entries.emplace_back(reinterpret_cast<const char*>(d.entryText(e)), d.entryLength[e]);
  return entries;
}

// Writes the file under the primary name and loads it without a secondary. `dir` must stay alive
// during the call, because the path resolves through its module directory override.
bool loadPrimary(const DictionaryDir& dir, const std::string& content, bool chooseCharset = true) {
  dir.add("temp_ZNTW_dict1.dic", content);
  // Set before the load because the code tables depend on the flags: with CapitalMarkers on, for
  // example, uppercase letters above 127 remain code bytes.
  transformFlags = DefaultTransformFlags;
  const std::string path = dir.path("temp_ZNTW_dict1.dic");
  return wordDictionary.loadDictionaries(&path, nullptr, chooseCharset);
}

struct LineRuleCase {
  const char* name;
  std::string wordLines;  // everything after the 13 header lines
  std::vector<std::string> expected;
};

class LineRuleTest : public ::testing::TestWithParam<LineRuleCase> {};

// The word lines are appended raw to a header without words, since dictionaryText would end each
// word with a line feed and hide the cases about line ends.
TEST_P(LineRuleTest, StoresTheWordsTheLineRuleYields) {
  DictionaryDir dir;
  ASSERT_TRUE(loadPrimary(dir, dictionaryText({}) + GetParam().wordLines));
  EXPECT_EQ(storedEntries(), GetParam().expected);
}

// Words separated by a space count as separate entries, and an empty word is an entry like any
// other, so its second occurrence is dropped as a duplicate. A skipped word uses up no index: in
// RepeatKeepsFirstIndex "ef" becomes entry 3, not 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineRuleTest,
    ::testing::Values(LineRuleCase{"OneSpaceSplits", "ab cd\n", {"ab", "cd"}},
                      LineRuleCase{"TwoSpacesGiveAnEmptyWord", "ab  cd\n", {"ab", "", "cd"}},
                      LineRuleCase{"CrLfLines", "ab\r\ncd\r\n", {"ab", "cd"}},
                      LineRuleCase{"LastWordWithoutLineEndIsLost", "ab\ncd", {"ab"}},
                      LineRuleCase{"RepeatKeepsFirstIndex", "ab\ncd\nab\nef\n", {"ab", "cd", "ef"}},
                      LineRuleCase{"EmptyLinesStoreOneEmptyEntry", "ab\n\ncd\n\n", {"ab", "", "cd"}},
                      LineRuleCase{"TabEndsALine", "ab\tcd\n", {"ab", "cd"}},
                      LineRuleCase{"WordOver255BytesIsSkipped", std::string(256, 'x') + "\nab\n", {"ab"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WordDictionaryTest, TabAfterTheNumberEndsLineOne) {
  DictionaryDir dir;
  // The text after the tab becomes line 2 (charset 0's uppercase line), so
  // the uppercase and lowercase lines of charset 0 differ in length.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(loadPrimary(dir, "5\tXY\n" + std::string(12, '\n') + "ab\n"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("nuvok: Bad the first charset"), std::string::npos);
}

// Low indices get the shortest codes, so the order decides which words are cheap. The ten
// secondary words take entries 1 to 10 and the primary's "pa" follows as entry 11, which is
// element 10 of the list.
TEST(WordDictionaryTest, SecondaryWordsComeFirst) {
  DictionaryDir dir;
  std::vector<std::string> secondary, primary;
  for (int i = 0; i < 10; ++i) secondary.push_back("s" + std::string(1, static_cast<char>('a' + i)));
  for (int i = 0; i < 20; ++i) primary.push_back("p" + std::string(1, static_cast<char>('a' + i)));
  dir.add("temp_ZNTW_dict1.dic", dictionaryText(primary));
  dir.add("temp_ZNTW_dict_shX.dic", dictionaryText(secondary));
  transformFlags = DefaultTransformFlags;
  const std::string p = dir.path("temp_ZNTW_dict1.dic"), s = dir.path("temp_ZNTW_dict_shX.dic");
  ASSERT_TRUE(wordDictionary.loadDictionaries(&p, &s, true));
  const std::vector<std::string> entries = storedEntries();
  ASSERT_EQ(entries.size(), 30u);
  EXPECT_EQ(entries[0], "sa");
  EXPECT_EQ(entries[9], "sj");
  EXPECT_EQ(entries[10], "pa");
  EXPECT_EQ(entries[29], "pt");
}

// A null primary path is valid. The secondary's words then start at index 1, as a primary's would.
TEST(WordDictionaryTest, OnlySecondaryIsLoadedAsPrimary) {
  DictionaryDir dir;
  dir.add("temp_ZNTW_dict_shX.dic", dictionaryText({"only"}));
  transformFlags = DefaultTransformFlags;
  const std::string s = dir.path("temp_ZNTW_dict_shX.dic");
  ASSERT_TRUE(wordDictionary.loadDictionaries(nullptr, &s, true));
  EXPECT_EQ(storedEntries(), std::vector<std::string>{"only"});
}

// Distinct lowercase words: base-26 spellings of i, prefixed to avoid clashes.
std::string countingWord(int i) {
  std::string w = "q";
  // Digits come out least significant first, and the do loop gives zero a digit too: 0 is "qa", 25
  // is "qz", 26 is "qab".
  do {
    w.push_back(static_cast<char>('a' + i % 26));
    i /= 26;
  } while (i > 0);
  return w;
}

TEST(WordDictionaryTest, CapsEntriesAt44880) {
  DictionaryDir dir;
  std::vector<std::string> words;
  // The 10000 extra words make up for those skipped when their hash slots are full; without enough
  // of them the list could end before the cap is reached.
  for (int i = 0; i < MaxWordIndex + 10000; ++i) words.push_back(countingWord(i));
  ASSERT_TRUE(loadPrimary(dir, dictionaryText(words)));
  const WordDictionary& d = wordDictionary;
  // nextIndex stops on the last stored entry instead of one past it, so the two isStoredEntry
  // checks pin down both sides of the cap.
  EXPECT_EQ(d.nextIndex, MaxWordIndex);
  EXPECT_TRUE(d.isStoredEntry(MaxWordIndex));
  EXPECT_FALSE(d.isStoredEntry(MaxWordIndex + 1));
  WordCoder coder(d, nullptr);
  // Looks a word up the way the encoder side does, by its text and wordHash; the result is the
  // entry index, or -1 when the word is not stored.
  const auto find = [&](const std::string& w) {
    const auto* s = reinterpret_cast<const uint8_t*>(w.data());
    return coder.findWord(s, static_cast<int>(w.size()), wordHash(s, static_cast<int>(w.size())));
  };
  // Words whose three slots are taken are skipped, so the list runs past
  // the cap's position in the file; the last stored entry stays usable.
  const std::string last(reinterpret_cast<const char*>(d.entryText(MaxWordIndex)), d.entryLength[MaxWordIndex]);
  EXPECT_EQ(find(words[0]), 1);
  EXPECT_EQ(find(last), MaxWordIndex);
  EXPECT_EQ(find(words.back()), -1);
}

TEST(WordDictionaryTest, EmptyCharsetLinesLoad) {
  DictionaryDir dir;
  ASSERT_TRUE(loadPrimary(dir, dictionaryText({"ab"})));
  for (int k = 0; k < CharsetCount; ++k) {
    // A count of 1 means no letters: position 0 is reserved for "not in this charset", so the
    // first letter of a line gets position 1.
    EXPECT_EQ(wordDictionary.upperCount[k], 1);
    EXPECT_EQ(wordDictionary.lowerCount[k], 1);
  }
  EXPECT_EQ(wordDictionary.activeCharset, 0);
}

// Charset k has the uppercase letter 'A' + k and the lowercase letter
// 0xE0 + k (charset 5 the given letter); the sample frequencies decide.
struct CharsetChoiceCase {
  const char* name;
  std::vector<int> lowerFrequency;  // byteFrequency of 0xE0 + k for k = 0..4
  // Whether charset 5 has a letter pair or two empty lines. It matters when no charset scores
  // above zero.
  bool charset5Letters;
  int expected;
};

class CharsetChoiceTest : public ::testing::TestWithParam<CharsetChoiceCase> {};

TEST_P(CharsetChoiceTest, PicksTheBestScoringCharset) {
  DictionaryDir dir;
  std::vector<std::string> lines;
  // Lines go in as uppercase then lowercase for each charset, the order of the file. Both lines of
  // a pair have equal length, so the length check cannot interfere with the choice.
  for (int k = 0; k < 6; ++k) {
    const bool letters = k < 5 || GetParam().charset5Letters;
    lines.push_back(letters ? std::string(1, static_cast<char>('A' + k)) : "");
    lines.push_back(letters ? std::string(1, static_cast<char>(0xE0 + k)) : "");
  }
  // The dictionary is shared by the whole test process, so counts left by another test would
  // otherwise take part in the scores.
  std::memset(wordDictionary.byteFrequency, 0, sizeof wordDictionary.byteFrequency);
  for (int k = 0; k < 5; ++k) wordDictionary.byteFrequency[0xE0 + k] = GetParam().lowerFrequency[k];
  ASSERT_TRUE(loadPrimary(dir, dictionaryText({"ab"}, lines)));
  EXPECT_EQ(wordDictionary.activeCharset, GetParam().expected);
}

// In the tie, charsets 1 and 2 score the same and 1 wins. When all scores are zero the outcome
// turns on charset 5: it is taken if it has letters, otherwise charset 0 stays active.
INSTANTIATE_TEST_SUITE_P(
    Cases, CharsetChoiceTest,
    ::testing::Values(CharsetChoiceCase{"TieGoesToLowerNumber", {0, 1, 1, 0, 0}, false, 1},
                      CharsetChoiceCase{"HighestWins", {0, 0, 0, 2, 0}, false, 3},
                      CharsetChoiceCase{"AllZeroStaysAtZero", {0, 0, 0, 0, 0}, false, 0},
                      CharsetChoiceCase{"AllZeroTakesNonEmptyCharset5", {0, 0, 0, 0, 0}, true, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WordDictionaryTest, CharsetScoresWeightEarlierLettersMore) {
  std::memset(wordDictionary.byteFrequency, 0, sizeof wordDictionary.byteFrequency);
  // count is the next free position and starts at 1, so w, x and y land on 1, 2 and 3 and count
  // ends at 4. w has frequency 0 and adds nothing to the score, but it still uses up the weight
  // 100.
  int count = 1, index[256] = {}, letters[256] = {};
  wordDictionary.byteFrequency['x'] = 1;
  wordDictionary.byteFrequency['y'] = 1;
  std::FILE* f = streamOf("wxy\n");
  // Weights 100, 99, 98 for w, x, y: 99 + 98.
  EXPECT_EQ(wordDictionary.readLetterLine(f, count, index, letters), 197);
  std::fclose(f);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(index['y'], 3);
  EXPECT_EQ(letters[1], 'w');
}

TEST(WordDictionaryTest, UnequalActiveCharsetLinesFail) {
  DictionaryDir dir;
  std::vector<std::string> lines = {"A", "a", "B", "bc"};  // charset 1: 1 uppercase, 2 lowercase
  std::memset(wordDictionary.byteFrequency, 0, sizeof wordDictionary.byteFrequency);
  // 'c' occurs just in charset 1's lowercase line, so charset 1 scores highest and becomes the
  // active one, whose lines are then compared. Charset 0 has equal lines and gives no error of its
  // own.
  wordDictionary.byteFrequency['c'] = 5;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(loadPrimary(dir, dictionaryText({"ab"}, lines)));
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("Bad the second charset in " + dir.path("temp_ZNTW_dict1.dic") +
                     " (the 4th and the 5th line length are different)\n"),
            std::string::npos)
      << out;
}

TEST(WordDictionaryTest, MissingFileFailsWithMessage) {
  DictionaryDir dir;
  transformFlags = DefaultTransformFlags;
  // A name other than the built-in block's: for "temp_ZNTW_dict1.dic" the block would stand in and
  // the load would succeed.
  const std::string path = dir.path("temp_ZNTW_dict9.dic");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(wordDictionary.loadDictionaries(&path, nullptr, true));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "nuvok: Can't open dictionary " + path + "\n");
}

TEST(WordDictionaryTest, SecondaryWithOtherLineLengthsPassesOnRunningSums) {
  DictionaryDir dir;
  // Primary charset 0: 1 uppercase letter, 2 lowercase; secondary: 2 and 1.
  dir.add("temp_ZNTW_dict1.dic", dictionaryText({"ab"}, {"A", "ab"}));
  dir.add("temp_ZNTW_dict_shX.dic", dictionaryText({"cd"}, {"BC", "c"}));
  transformFlags = DefaultTransformFlags;
  const std::string p = dir.path("temp_ZNTW_dict1.dic"), s = dir.path("temp_ZNTW_dict_shX.dic");
  // With chooseCharset false the load keeps the active charset it finds, as the decoder needs
  // after reading the number from a header. It therefore has to be set here.
  wordDictionary.activeCharset = 0;
  testing::internal::CaptureStderr();
  const bool loaded = wordDictionary.loadDictionaries(&p, &s, false);
  const std::string out = testing::internal::GetCapturedStderr();
  // The primary alone fails its own check before the secondary is read.
  EXPECT_FALSE(loaded);
  EXPECT_NE(out.find("Bad the first charset in " + p), std::string::npos);

  // Rewrites both files with lines that match within each file but differ between them: two
  // letters in the primary, three in the secondary. The counts run on across the files and stay
  // equal for upper and lower case.
  dir.add("temp_ZNTW_dict1.dic", dictionaryText({"ab"}, {"AB", "ab"}));
  dir.add("temp_ZNTW_dict_shX.dic", dictionaryText({"cd"}, {"CDE", "cde"}));
  ASSERT_TRUE(wordDictionary.loadDictionaries(&p, &s, false));
  // Starting from 1, the primary's two letters and the secondary's three give 1 + 2 + 3 = 6. The
  // secondary's 'c' comes after 'a' and 'b', at position 3.
  EXPECT_EQ(wordDictionary.lowerCount[0], 6);
  EXPECT_EQ(wordDictionary.lowerIndex[0][static_cast<unsigned char>('c')], 3);
}

TEST(WordDictionaryTest, NamesResolveWithCaseIgnored) {
  DictionaryDir dir;
  dir.add("TEMP_znTW_DICT7.DIC", dictionaryText({"seven"}));
  transformFlags = DefaultTransformFlags;
  const std::string path = dir.path("temp_zntw_dict7.dic");
  ASSERT_TRUE(wordDictionary.loadDictionaries(&path, nullptr, true));
  EXPECT_EQ(storedEntries(), std::vector<std::string>{"seven"});
}

TEST(WordDictionaryTest, NameWithSlashIsNotOpened) {
  DictionaryDir dir;
  dir.add("temp_ZNTW_dict1.dic", dictionaryText({"one"}));
  transformFlags = DefaultTransformFlags;
  // What follows the dictionary directory is taken as one name, and a name holding a '/' is
  // refused before the directory or the built-in block is consulted.
  const std::string path = dir.path("sub/../temp_ZNTW_dict1.dic");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(wordDictionary.loadDictionaries(&path, nullptr, true));
  // Ends the capture and drops the message, whose wording is not part of this test.
  testing::internal::GetCapturedStderr();
}

// The scratch directory is empty and the name is in lower case, so this also covers the
// case-ignoring match on the built-in name.
TEST(WordDictionaryTest, BuiltinStandsInWhenNoFileIsThere) {
  DictionaryDir dir;
  transformFlags = DefaultTransformFlags;
  const std::string path = dir.path("temp_zntw_dict1.dic");
  EXPECT_TRUE(wordDictionary.loadDictionaries(&path, nullptr, true));
}

TEST(WordDictionaryTest, CodeTablesExcludeActiveLetters) {
  DictionaryDir dir;
  // Charset 0: uppercase 0xC9, lowercase 0xE9.
  std::memset(wordDictionary.byteFrequency, 0, sizeof wordDictionary.byteFrequency);
  ASSERT_TRUE(loadPrimary(dir, dictionaryText({"ab"}, {"\xC9", "\xE9"})));
  const WordDictionary& d = wordDictionary;
  // The active charset's lowercase letter has to stand for itself in the transformed text, so it
  // cannot also be a code byte. That leaves 127 of the 128 values from 128 to 255.
  EXPECT_EQ(d.codeCandidate[0xE9], 0);
  EXPECT_EQ(d.codeCandidate[0xC9], 1);  // CapitalMarkers keeps capitals as code bytes
  EXPECT_EQ(d.codeByteCount, 127);
  EXPECT_EQ(d.codeBytes[0], 128);
  EXPECT_EQ(d.codeBytes[126], 255);
  // Positions close up over the excluded letter: 0xEA would be at 234 - 128 = 106, but with 0xE9
  // gone below it, it is at 105.
  EXPECT_EQ(d.codeByteIndex[0xEA], 0xEA - 128 - 1);
  // The default flags hold PunctuationSpacing, which makes 8 a control byte.
  for (int b : {6, 7, 8, 12, 14, 64, 0xC9, 200}) EXPECT_EQ(d.escapeSet[b], 1) << b;
  // Letters, including the active charset's 0xE9, as well as tab and CR pass through the transform
  // without an escape.
  for (int b : {int{'a'}, 0xE9, 13, 9}) EXPECT_EQ(d.escapeSet[b], 0) << b;
}

}  // namespace
}  // namespace nuvok::test
