// Names read from standard input: split only at the separator, never cut or
// changed, refused whole when the header cannot hold them.
#include "frontend/name_input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace nuvok {
namespace {

NameList readFrom(const std::string& input, bool nullSeparated, size_t maxLength = 511) {
  std::FILE* f = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), f);
  std::rewind(f);
  NameList list = readNames(f, nullSeparated, maxLength);
  std::fclose(f);
  return list;
}

struct NamesCase {
  std::string input;
  bool nullSeparated;
  std::vector<std::string> names;
  int refused;
};

class ReadNamesTest : public ::testing::TestWithParam<NamesCase> {};

TEST_P(ReadNamesTest, SplitsAndRefuses) {
  testing::internal::CaptureStderr();
  const NameList list = readFrom(GetParam().input, GetParam().nullSeparated);
  const std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_EQ(list.names, GetParam().names);
  EXPECT_EQ(list.refused, GetParam().refused);
  // A message for every refusal (names after the end share one).
  EXPECT_EQ(messages.empty(), GetParam().refused == 0) << messages;
  size_t lines = 0;
  for (char c : messages) lines += c == '\n';
  EXPECT_LE(lines, static_cast<size_t>(GetParam().refused)) << messages;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadNamesTest,
    ::testing::Values(
        NamesCase{"a\nb c\n", false, {"a", "b c"}, 0},
        NamesCase{"a\nb", false, {"a", "b"}, 0},                          // the last name needs no newline
        NamesCase{"a\n\nb\n", false, {"a"}, 1},                           // an empty line ends the list;
        NamesCase{"a\n\n\nb\nc\n", false, {"a"}, 2},                    // names after it are counted
        NamesCase{"a\n\n", false, {"a"}, 0},
        NamesCase{"a\n\r\nb\n", false, {"a", "b"}, 1},                    // a lone CR is a name with a CR
        NamesCase{"report\r.txt\nb\n", false, {"b"}, 1},                  // never turned into "report.txt"
        NamesCase{"x\x1ay\nb\n", false, {"b"}, 1},                        // byte 26 refused, list goes on
        NamesCase{"a\tb\n", false, {"a\tb"}, 0},                          // a TAB is kept
        NamesCase{std::string("a\0b\0", 4), true, {"a", "b"}, 0},        // --null
        NamesCase{std::string("new\nline\0b", 10), true, {"b"}, 1},      // LF in a NUL-separated name
        NamesCase{std::string("a\0\0b\0", 5), true, {"a"}, 1},           // empty name ends the list
        NamesCase{std::string("a\nb\0c\nd\n", 8), false, {}, 1},      // NUL inside a line: data, no names
        NamesCase{"", false, {}, 0}));

TEST(ReadNames, TooLongNameIsRefusedWholeNeverSplit) {
  const std::string longName(600, 'n');
  testing::internal::CaptureStderr();
  const NameList list = readFrom(longName + "\nok\n" + std::string(511, 'm') + "\n", false);
  const std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_EQ(list.names, (std::vector<std::string>{"ok", std::string(511, 'm')}));
  EXPECT_EQ(list.refused, 1);
  EXPECT_NE(messages.find("(600 bytes)"), std::string::npos) << messages;
  EXPECT_EQ(messages.rfind("nuvok: ", 0), 0u) << messages;
}

TEST(ReadNames, MessageShowsTheRefusedBytesEscaped) {
  testing::internal::CaptureStderr();
  readFrom("..\r/etc\n", false);
  const std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_NE(messages.find("\"..\\r/etc\""), std::string::npos) << messages;
  EXPECT_NE(messages.find("carriage return"), std::string::npos) << messages;
}

}  // namespace
}  // namespace nuvok
