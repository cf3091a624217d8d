// The word transform through the program: the reference text archives, and
// round trips with a secondary and a second primary dictionary beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "tests/support/test_support.h"

namespace nuvok::test {
namespace {

const char* const Samples[] = {"prose.txt", "code.cpp", "manual.txt", "french.txt", "tiny.txt", "empty.txt"};

class TextGoldenTest : public ::testing::TestWithParam<int> {};

TEST_P(TextGoldenTest, ReproducesReferenceArchive) {
  const int level = GetParam();
  ScratchDir dir;
  prepareGoldenDir(dir);
  const std::string archive = "text-L" + std::to_string(level) + ".nvk";
  std::vector<std::string> args = {"-" + std::to_string(level), archive};
  args.insert(args.end(), std::begin(Samples), std::end(Samples));
  expectArchiveMatches(dir, args, archive, dataPath("golden/archives/" + archive));
}

INSTANTIATE_TEST_SUITE_P(Levels, TextGoldenTest, ::testing::Range(0, 9));

// The 250 most frequent lowercase words of a text, most frequent first.
std::vector<std::string> topWords(const std::string& text) {
  std::map<std::string, int> counts;
  std::string word;
  for (char c : text + " ") {
    if (c >= 'a' && c <= 'z') {
      word.push_back(c);
    } else {
      if (!word.empty()) ++counts[word];
      word.clear();
    }
  }
  std::vector<std::pair<int, std::string>> ranked;
  for (const auto& [w, n] : counts) ranked.emplace_back(-n, w);
  std::sort(ranked.begin(), ranked.end());
  std::vector<std::string> words;
  for (size_t i = 0; i < ranked.size() && i < 250; ++i) words.push_back(ranked[i].second);
  return words;
}

std::string dictionaryFile(const std::vector<std::string>& words) {
  std::string text = "00000\n" + std::string(12, '\n');
  for (const std::string& w : words) text += w + "\n";
  return text;
}

// The dictionaries beside the program: the reference one as the standard
// primary, a second primary holding its words in reverse order, and a
// secondary made of the prose sample's own most frequent words.
void placeDictionaries(const ScratchDir& dir, const std::string& prose) {
  std::filesystem::copy_file(dataPath("golden/golden-dictionary.dic"), dir.file("temp_ZNTW_dict1.dic"));
  std::istringstream lines(readFile(dataPath("golden/golden-dictionary.dic")));
  std::vector<std::string> words;
  std::string line;
  for (int i = 0; std::getline(lines, line); ++i)
    if (i >= 13) words.push_back(line);
  std::reverse(words.begin(), words.end());
  writeFile(dir.file("temp_ZNTW_dict2.dic"), dictionaryFile(words));
  writeFile(dir.file("temp_ZNTW_dict_shT.dic"), dictionaryFile(topWords(prose)));
}

class TextRoundTripTest : public ::testing::TestWithParam<int> {};

TEST_P(TextRoundTripTest, EveryTextFileIsTransformedAndExtractsIdentical) {
  const int level = GetParam();
  ScratchDir in;
  const std::string prose = readFile(dataPath("corpus/prose-brown-fiction.head.txt")).substr(0, 60000);
  ASSERT_EQ(prose.size(), 60000u);
  placeDictionaries(in, prose);
  const std::vector<std::pair<std::string, std::string>> files = {
      {"prose.txt", prose},
      {"fr.txt", readFile(dataPath("corpus/text-fr-manpages.head.txt")).substr(0, 40000)},
      {"page.html", readFile(dataPath("corpus/html-python-stdtypes.head.html")).substr(0, 40000)},
      {"code.c", readFile(dataPath("corpus/src-c-sqlite3.head.c")).substr(0, 40000)},
      {"tiny.txt", readFile(dataPath("corpus/tiny-fail2ban-todo.txt"))},
      {"binary.png", readFile(dataPath("corpus/compressed-png-softwaves.head.png")).substr(0, 20000)}};
  std::vector<std::string> args = {"-" + std::to_string(level), "a.nvk"};
  for (const auto& [name, bytes] : files) {
    writeFile(in.file(name), bytes);
    args.push_back(name);
  }
  const RunResult made = runNuvok(in.path(), args);
  ASSERT_EQ(made.exitStatus, 0) << made.err;
  EXPECT_EQ(made.out.find("failed"), std::string::npos) << made.out;
  EXPECT_EQ(made.out.find("reads"), std::string::npos) << made.out;
  for (const auto& [name, bytes] : files) EXPECT_NE(made.out.find(name + ": -> "), std::string::npos) << name;
  if (level == 0) {
    // Stored uncoded: the prose file's stream names the secondary, whose
    // words beat the reference list's, by its lower-cased tail "t" (the
    // file "temp_ZNTW_dict_shT.dic" is then found with case ignored), and
    // the primary by the tail "1".
    const std::string archive = readFile(in.file("a.nvk"));
    EXPECT_NE(archive.find(std::string("\x00\x01t\x01\x31", 5)), std::string::npos);
  }

  ScratchDir out;
  placeDictionaries(out, prose);
  std::filesystem::copy_file(in.file("a.nvk"), out.file("a.nvk"));
  const RunResult x = runNuvok(out.path(), {"a.nvk"});
  ASSERT_EQ(x.exitStatus, 0) << x.err;
  for (const auto& [name, bytes] : files) EXPECT_EQ(readFile(out.file(name)), bytes) << name;
}

INSTANTIATE_TEST_SUITE_P(Levels, TextRoundTripTest, ::testing::Values(0, 4, 8));

}  // namespace
}  // namespace nuvok::test
