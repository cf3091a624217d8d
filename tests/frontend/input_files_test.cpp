// The names files are stored under, as extraction will accept them.
#include "frontend/input_files.h"

#include <gtest/gtest.h>

#include <string>

namespace nuvok {
namespace {

// A path as given, the name it is stored under, and the leading part that was taken off.
struct StoredCase {
  std::string path;
  std::string stored;   // empty: left out
  std::string removed;  // the prefix named in the notice
};

class StoredNameTest : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredNameTest, RemovesLeadingSlashesAndParentSteps) {
  // Starts with text that no row expects, so a path that loses nothing must still set removed to
  // empty.
  std::string removed = "stale";
  EXPECT_EQ(storedNameOf(GetParam().path, removed), GetParam().stored) << GetParam().path;
  // For a path that is left out, the value of removed is not checked.
  if (!GetParam().stored.empty()) {
    EXPECT_EQ(removed, GetParam().removed) << GetParam().path;
  }
}

// Only the front is cut: "/../x" loses "/" and then "../", leaving "x". A parent step that remains
// further in leaves the path out, as in "./../x", where the leading "./" is kept. "..foo" is an
// ordinary name.
INSTANTIATE_TEST_SUITE_P(Cases, StoredNameTest,
                         ::testing::Values(StoredCase{"notes.txt", "notes.txt", ""},
                                           StoredCase{"docs/a.txt", "docs/a.txt", ""},
                                           StoredCase{"./docs/a.txt", "./docs/a.txt", ""},
                                           StoredCase{"/etc/hosts", "etc/hosts", "/"},
                                           StoredCase{"//etc/hosts", "etc/hosts", "//"},
                                           StoredCase{"../notes.txt", "notes.txt", "../"},
                                           StoredCase{"../../a/b", "a/b", "../../"},
                                           StoredCase{"/../x", "x", "/../"},
                                           StoredCase{"..foo/x", "..foo/x", ""},
                                           StoredCase{"a/../b", "", ""},
                                           StoredCase{"../a/..", "", ""},
                                           StoredCase{"./../x", "", ""},
                                           StoredCase{"..", "", ""},
                                           StoredCase{"/", "", ""}));

}  // namespace
}  // namespace nuvok
