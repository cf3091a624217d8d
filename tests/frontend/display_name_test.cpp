// Names shown on a terminal: control bytes escaped, everything else as is.
#include "frontend/display_name.h"

#include <gtest/gtest.h>

#include <string>

namespace nuvok {
namespace {

struct EscapeCase {
  std::string name;
  std::string shown;
};

class EscapedNameTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapedNameTest, Escapes) { EXPECT_EQ(escapedName(GetParam().name), GetParam().shown); }

// Bytes without a short escape become three octal digits: 0x7f is 127, shown as \177, and 0x1a is
// 26, shown as \032. The backslash is doubled so that a name containing one cannot be confused
// with an escape. The two bytes above 0x7f in the last row pass unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, EscapedNameTest,
                         ::testing::Values(EscapeCase{"plain name.txt", "plain name.txt"},
                                           EscapeCase{"a\nb\tc\rd", "a\\nb\\tc\\rd"},
                                           EscapeCase{"\x1b[31mred", "\\033[31mred"},
                                           EscapeCase{"back\\slash", "back\\\\slash"},
                                           EscapeCase{"\a\b\f\v", "\\a\\b\\f\\v"},
                                           EscapeCase{"del\x7f", "del\\177"},
                                           EscapeCase{"\x01\x1a", "\\001\\032"},
                                           EscapeCase{"caf\xc3\xa9", "caf\xc3\xa9"}));

// A temporary file is no terminal, so the escape byte must come through unaltered.
TEST(ShownName, ExactWhenTheStreamIsNoTerminal) {
  std::FILE* f = std::tmpfile();
  EXPECT_EQ(shownName("a\x1b[2Jb", f), "a\x1b[2Jb");
  std::fclose(f);
}

}  // namespace
}  // namespace nuvok
