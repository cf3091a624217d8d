// Which stored names a list of member names selects, and which names select
// nothing.
#include "frontend/member_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nuvok {
namespace {

// The order counts: the test compares vectors, so each expected `selected` list must follow it.
// "docsx/other.txt" is there to show that "docs" selects only what lies below "docs/", not every
// name that starts with those letters.
const std::vector<std::string> kStored = {"README.md", "docs/nuvok.1", "docs/guide.md", "docs/sub/deep.md",
                                          "src/a[1].c", ".hidden", "docsx/other.txt"};

// `title` becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct SelectionCase {
  const char* title;
  std::vector<std::string> names;
  std::vector<std::string> selected;
  std::vector<std::string> unmatched;
};

class SelectionTest : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(SelectionTest, SelectsExactly) {
  MemberSelection selection(GetParam().names);
  std::vector<std::string> selected;
  // unmatched() is given no stored names, so its answer rests on these calls: all must come before
  // it, on the same object.
  for (const std::string& name : kStored)
    if (selection.selects(name)) selected.push_back(name);
  EXPECT_EQ(selected, GetParam().selected);
  EXPECT_EQ(selection.unmatched(), GetParam().unmatched);
  // Names that select nothing still narrow: "docs/nuvok" leaves `selected` empty, yet narrowed()
  // must be true.
  EXPECT_EQ(selection.narrowed(), !GetParam().names.empty());
}

// In "brackets_exact_or_class", "src/a[1].c" matches as plain text, while "[0-9]" stands for one
// digit and so cannot match the stored "[1]", which is three characters.
INSTANTIATE_TEST_SUITE_P(
    Names, SelectionTest,
    ::testing::Values(
        SelectionCase{"none_selects_all", {}, kStored, {}},
        SelectionCase{"exact", {"docs/nuvok.1"}, {"docs/nuvok.1"}, {}},
        SelectionCase{"exact_is_not_a_prefix", {"docs/nuvok"}, {}, {"docs/nuvok"}},
        SelectionCase{"directory", {"docs"}, {"docs/nuvok.1", "docs/guide.md", "docs/sub/deep.md"}, {}},
        SelectionCase{"directory_with_slash", {"docs/sub//"}, {"docs/sub/deep.md"}, {}},
        SelectionCase{"star_crosses_slashes", {"*.md"}, {"README.md", "docs/guide.md", "docs/sub/deep.md"}, {}},
        SelectionCase{"star_in_a_directory", {"docs/*.md"}, {"docs/guide.md", "docs/sub/deep.md"}, {}},
        SelectionCase{"pattern_names_a_directory", {"d*s"}, {"docs/nuvok.1", "docs/guide.md", "docs/sub/deep.md"}, {}},
        SelectionCase{"question_mark", {"docs/nuvok.?"}, {"docs/nuvok.1"}, {}},
        SelectionCase{"leading_dot_needs_no_dot", {"*hidden"}, {".hidden"}, {}},
        SelectionCase{"brackets_exact_or_class", {"src/a[1].c", "src/a[0-9].c"}, {"src/a[1].c"}, {"src/a[0-9].c"}},
        SelectionCase{"unmatched_in_order", {"nosuch", "README.md", "*.c++"}, {"README.md"}, {"nosuch", "*.c++"}}),
    [](const ::testing::TestParamInfo<SelectionCase>& info) { return std::string(info.param.title); });

}  // namespace
}  // namespace nuvok
