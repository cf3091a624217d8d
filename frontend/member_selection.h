#pragma once
// Which stored files a run extracts, compares, tests or lists, when names
// follow the archive name. A name selects a member whose stored name is
// exactly the same, or that lies below it as a directory ("docs" selects
// "docs/a.txt"); a name holding '*', '?' or '[' is also a shell pattern
// (fnmatch without FNM_PATHNAME or FNM_PERIOD: '*' matches across '/', and a
// leading dot needs no dot in the pattern), matched against the whole stored
// name and, the same way, against the directories it lies in. Trailing
// slashes of a name are ignored.
#include <string>
#include <vector>

namespace nuvok {

class MemberSelection {
 public:
  // Every member is selected when `names` is empty.
  explicit MemberSelection(const std::vector<std::string>& names);

  // Whether the member stored as `storedName` is selected; counts the names
  // that select it.
  bool selects(const std::string& storedName);

  // True when names were given (only the members they select are taken).
  bool narrowed() const { return !names_.empty(); }

  // The names, as given, that have selected no member so far.
  std::vector<std::string> unmatched() const;

 private:
  struct Name {
    std::string given;
    std::string text;  // without trailing slashes
    bool pattern = false;
    bool matched = false;
  };
  static bool nameSelects(const Name& name, const std::string& storedName);
  std::vector<Name> names_;
};

// Reports each name that selected nothing on standard error: "NAME: not in
// the archive", and for the positional form (which creates an archive only
// when there is none) that an archive cannot be added to. True when every
// name selected a member.
bool reportUnmatched(const MemberSelection& selection, bool positional);

}  // namespace nuvok
