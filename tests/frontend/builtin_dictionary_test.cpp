// The dictionary block built into the program must be a well-formed
// dictionary file: the program writes it out at every start and the word
// transform reads it back with the line rules of the dictionary loader.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "data/builtin_dictionary.h"

namespace {

constexpr size_t kHeaderLines = 13;     // the number line and six charsets
constexpr size_t kWordCount = 44880;    // one entry per possible word code
constexpr size_t kMaxWordLength = 58;

std::string_view block() {
  return std::string_view(reinterpret_cast<const char*>(nuvok::builtinDictionary), nuvok::builtinDictionarySize);
}

// Splits the block at LF. Returns false when the last line has no LF.
bool splitLines(std::string_view text, std::vector<std::string_view>& lines) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) return false;
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

TEST(BuiltinDictionary, HeaderIsANumberLineAndTwelveEmptyCharsetLines) {
  std::vector<std::string_view> lines;
  ASSERT_TRUE(splitLines(block(), lines)) << "the block must end with LF";
  ASSERT_GE(lines.size(), kHeaderLines);

  const std::string_view first = lines[0];
  ASSERT_EQ(first.size(), 5u) << "line 1: '" << first << "'";
  for (char c : first) EXPECT_TRUE(c >= '0' && c <= '9') << "line 1: '" << first << "'";

  // Empty charset lines: only a..z and A..Z are letters for this dictionary.
  for (size_t i = 1; i < kHeaderLines; ++i) EXPECT_TRUE(lines[i].empty()) << "line " << i + 1 << " is not empty";
}

TEST(BuiltinDictionary, HoldsExactlyTheWordsTheCodeSpaceAddresses) {
  std::vector<std::string_view> lines;
  ASSERT_TRUE(splitLines(block(), lines)) << "the block must end with LF";
  ASSERT_GE(lines.size(), kHeaderLines);
  EXPECT_EQ(lines.size() - kHeaderLines, kWordCount);
  // Lines end with a single LF: no CR anywhere, so the file has one form.
  EXPECT_EQ(block().find('\r'), std::string_view::npos);
}

TEST(BuiltinDictionary, WordsAreDistinctLowerCaseAndShort) {
  std::vector<std::string_view> lines;
  ASSERT_TRUE(splitLines(block(), lines));
  ASSERT_GE(lines.size(), kHeaderLines);

  std::unordered_set<std::string_view> seen;
  size_t bad = 0;
  for (size_t i = kHeaderLines; i < lines.size(); ++i) {
    const std::string_view w = lines[i];
    const size_t line = i + 1;
    if (w.empty() || w.size() > kMaxWordLength) {
      ++bad;
      ADD_FAILURE() << "line " << line << ": word of " << w.size() << " bytes";
      continue;
    }
    for (char c : w) {
      if (c < 'a' || c > 'z') {
        ++bad;
        ADD_FAILURE() << "line " << line << ": '" << w << "' holds a byte outside a-z";
        break;
      }
    }
    if (!seen.insert(w).second) {
      ++bad;
      ADD_FAILURE() << "line " << line << ": '" << w << "' appears twice";
    }
    if (bad > 20) break;  // enough to see what is wrong
  }
  EXPECT_EQ(bad, 0u);
  EXPECT_EQ(seen.size(), lines.size() - kHeaderLines);
}

// The loader keeps words in a table of 2^21 slots with three fixed probes and
// drops a word whose three slots are all taken, which would shift the codes
// of every later word. Every word of the block must find a slot.
TEST(BuiltinDictionary, EveryWordFindsASlotInTheLoaderTable) {
  std::vector<std::string_view> lines;
  ASSERT_TRUE(splitLines(block(), lines));
  ASSERT_GE(lines.size(), kHeaderLines);

  constexpr uint32_t kMask = (1u << 21) - 1;
  std::vector<int> table(kMask + 1, 0);
  size_t stored = 0;
  for (size_t i = kHeaderLines; i < lines.size(); ++i) {
    const std::string_view w = lines[i];
    uint32_t h = 0;
    for (char c : w) h = h * 23 + static_cast<unsigned char>(c);
    h &= kMask;
    const uint32_t n = static_cast<uint32_t>(w.size());
    const uint32_t probes[3] = {h, (h + 37 * n) & kMask, (h + 1369 * n) & kMask};
    bool placed = false;
    for (uint32_t slot : probes) {
      if (table[slot] == 0) {
        table[slot] = static_cast<int>(i);
        placed = true;
        break;
      }
    }
    if (placed) ++stored;
    else ADD_FAILURE() << "line " << i + 1 << ": '" << w << "' finds no free slot";
  }
  EXPECT_EQ(stored, kWordCount);
}

}  // namespace
