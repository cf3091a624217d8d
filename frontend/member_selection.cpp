/*
 * Decides which stored members a run takes, from the names given. The constructor prepares each
 * name once, selects tests a member against them and marks the names that hit, and reportUnmatched
 * prints those left unmarked, so it belongs after the last call of selects.
 */
#include "frontend/member_selection.h"

#include <fnmatch.h>

#include <cstdio>

#include "frontend/display_name.h"

namespace nuvok {

MemberSelection::MemberSelection(const std::vector<std::string>& names) {
  for (const std::string& given : names) {
    Name name;
    name.given = given;
    name.text = given;
    while (name.text.size() > 1 && name.text.back() == '/') name.text.pop_back();
    name.pattern = name.text.find_first_of("*?[") != std::string::npos;
    names_.push_back(std::move(name));
  }
}

bool MemberSelection::nameSelects(const Name& name, const std::string& storedName) {
  // The stored name itself, then each directory it lies in ("a/b/c": "a/b", "a").
  for (size_t end = storedName.size(); end != std::string::npos && end > 0; end = storedName.rfind('/', end - 1)) {
    const std::string part = storedName.substr(0, end);
    // Tested for patterns too, so that a file called a[1].txt can be chosen by its own name; as a
    // pattern that matches a1.txt instead.
    if (part == name.text) return true;
    if (name.pattern && fnmatch(name.text.c_str(), part.c_str(), 0) == 0) return true;
  }
  return false;
}

bool MemberSelection::selects(const std::string& storedName) {
  if (names_.empty()) return true;
  bool selected = false;
  // No early exit: with both docs and docs/a.txt given, the second must be marked too.
  for (Name& name : names_) {
    if (nameSelects(name, storedName)) {
      name.matched = true;
      selected = true;
    }
  }
  return selected;
}

std::vector<std::string> MemberSelection::unmatched() const {
  std::vector<std::string> names;
  for (const Name& name : names_)
    if (!name.matched) names.push_back(name.given);
  return names;
}

bool reportUnmatched(const MemberSelection& selection, bool positional) {
  const std::vector<std::string> names = selection.unmatched();
  for (const std::string& name : names)
    std::fprintf(stderr, "nuvok: %s: not in the archive%s\n", shownName(name, stderr).c_str(),
                 positional ? " (an archive cannot be added to; create a new one)" : "");
  return names.empty();
}

}  // namespace nuvok
