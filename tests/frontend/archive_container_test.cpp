// The header line reader and parser, and the rules for names that the header
// cannot hold or that must not be extracted as they stand.
#include "archive/archive_container.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frontend/extraction.h"

namespace nuvok {
namespace {

// Reads every line of `text` with readLine; "none" marks a none result.
std::vector<std::string> readAll(const std::string& text) {
  std::FILE* f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  // Besides going back to the first byte, this is the repositioning that C requires between
  // writing to a stream and reading from it.
  std::rewind(f);
  std::vector<std::string> lines;
  for (;;) {
    const char* line = readLine(f);
    if (!line) {
      lines.push_back("none");
      break;
    }
    lines.emplace_back(line);
  }
  std::fclose(f);
  return lines;
}

struct ReadLineCase {
  std::string text;
  std::vector<std::string> lines;
};

class ReadLineTest : public ::testing::TestWithParam<ReadLineCase> {};

// A CR is dropped wherever it stands within a line, an LF ends the line, and byte 26 or the end of
// the file gives null even when bytes were already read. readAll stops at the first null, so each
// expected list ends in "none".
TEST_P(ReadLineTest, SplitsAsTheHeaderNeeds) { EXPECT_EQ(readAll(GetParam().text), GetParam().lines); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadLineTest,
    ::testing::Values(ReadLineCase{"a\r\nb\n", {"a", "b", "none"}},
                      ReadLineCase{"a\r\r\nb", {"a", "none"}},            // unterminated last line is none
                      ReadLineCase{"x\t\ty\n\x1a" "z\n", {"x\t\ty", "none"}},  // byte 26 ends the header
                      ReadLineCase{"ab\x1a\n", {"none"}},                 // whatever was read on that line
                      ReadLineCase{"\r\n\n", {"", "", "none"}},
                      ReadLineCase{"", {"none"}}));

TEST(ReadLine, LongLineIsCutAt511AndTheNextByteIsConsumed) {
  std::string name(600, 'a');
  // The running alphabet shows where the cut falls: index 511 is the 'r' that is lost, and the
  // next line starts at index 512 with 's' and holds the remaining 88 bytes.
  for (size_t i = 0; i < name.size(); ++i) name[i] = static_cast<char>('a' + i % 26);
  const std::vector<std::string> lines = readAll(name + "\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], name.substr(0, 511));
  EXPECT_EQ(lines[1], name.substr(512));
}

// The cut swallows one byte, and here that byte is the CR. If the CR were skipped first and
// another byte then taken, the second line would read "est".
TEST(ReadLine, CarriageReturnAfter511BytesIsConsumedLikeAnyByte) {
  const std::string kept(511, 'k');
  const std::vector<std::string> lines = readAll(kept + "\rrest\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], kept);
  EXPECT_EQ(lines[1], "rest");
}

struct HeaderCase {
  const char* line;
  long long size;
  const char* name;
};

class ParseHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

// The name starts after the first TAB, so later TABs belong to it, and without a TAB it is empty.
// A size that is no number reads as 0, and one outside 32 bits is clamped: 4294967299 gives
// 2147483647, where plain truncation would give 3.
TEST_P(ParseHeaderTest, ReadsSizeAndName) {
  const HeaderLine h = parseHeaderLine(GetParam().line);
  EXPECT_EQ(h.size, GetParam().size);
  EXPECT_STREQ(h.name, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseHeaderTest,
                         ::testing::Values(HeaderCase{"123\tname", 123, "name"},
                                           HeaderCase{"5\ta\tb", 5, "a\tb"},
                                           HeaderCase{"7", 7, ""},
                                           HeaderCase{"x\ty", 0, "y"},
                                           HeaderCase{"-1\tError: over 2 GB", -1, "Error: over 2 GB"},
                                           HeaderCase{"4294967299\tw", 2147483647, "w"},
                                           HeaderCase{"-99999999999\tw", -2147483648LL, "w"},
                                           HeaderCase{"  +42\tsp", 42, "sp"}));

TEST(StorableName, RefusesWhatTheHeaderCannotHold) {
  EXPECT_EQ(unstorableNameReason("plain.txt", 100), nullptr);
  EXPECT_NE(unstorableNameReason("a\nb", 1), nullptr);
  EXPECT_NE(unstorableNameReason("a\rb", 1), nullptr);
  EXPECT_NE(unstorableNameReason("a\x1a" "b", 1), nullptr);
  // "size TAB name" must read back whole: 510 bytes before the CR LF (after
  // 511 kept bytes the CR would cut the line).
  EXPECT_EQ(unstorableNameReason(std::string(508, 'n').c_str(), 0), nullptr);
  EXPECT_NE(unstorableNameReason(std::string(509, 'n').c_str(), 0), nullptr);
  EXPECT_EQ(unstorableNameReason(std::string(507, 'n').c_str(), 10), nullptr);
  EXPECT_NE(unstorableNameReason(std::string(508, 'n').c_str(), 10), nullptr);
}

// The limit creation applies is the one the reader holds: a line of exactly
// kMaxHeaderLineLength bytes reads back whole, one byte more does not.
TEST(StorableName, LongestStorableLineReadsBackWhole) {
  for (const int length : {kMaxHeaderLineLength, kMaxHeaderLineLength + 1}) {
    const std::string name(static_cast<size_t>(length - 2), 'n');
    const std::string line = "7\t" + name;
    EXPECT_EQ(unstorableNameReason(name.c_str(), 7) == nullptr, length == kMaxHeaderLineLength) << length;
    std::FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    std::fputs((line + "\r\n").c_str(), f);
    std::rewind(f);
    const char* read = readLine(f);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::string(read) == line && !readLineWasCut(), length == kMaxHeaderLineLength) << length;
    std::fclose(f);
  }
}

struct PathCase {
  const char* stored;
  const char* path;  // nullptr: unsafe
  bool stripped;
};

class ExtractionPathTest : public ::testing::TestWithParam<PathCase> {};

// Leading slashes are removed, however many there are, and reported through stripped. A name is
// refused with null when nothing is left or when a whole component is ".."; "..a" and "b.." are
// ordinary names. "/../x" shows that removing the slash does not get a name past that rule.
TEST_P(ExtractionPathTest, MapsStoredNames) {
  bool stripped = false;
  const char* path = extractionPath(GetParam().stored, &stripped);
  if (!GetParam().path) {
    EXPECT_EQ(path, nullptr);
  } else {
    ASSERT_NE(path, nullptr);
    EXPECT_STREQ(path, GetParam().path);
    EXPECT_EQ(stripped, GetParam().stripped);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtractionPathTest,
                         ::testing::Values(PathCase{"a.txt", "a.txt", false}, PathCase{"docs/a.txt", "docs/a.txt", false},
                                           PathCase{"/etc/hosts", "etc/hosts", true},
                                           PathCase{"//x", "x", true}, PathCase{"..a/b..", "..a/b..", false},
                                           PathCase{"", nullptr, false}, PathCase{"/", nullptr, false},
                                           PathCase{"../x", nullptr, false}, PathCase{"a/../b", nullptr, false},
                                           PathCase{"a/..", nullptr, false}, PathCase{"/../x", nullptr, false}));

}  // namespace
}  // namespace nuvok
