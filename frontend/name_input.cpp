/*
 * Reads file names from a stream and sorts out those the archive header cannot hold. readNames
 * takes one name at a time and asks refusal for a reason against it, null meaning none. An empty
 * name or the end of the input finishes the list, and a NUL byte in a line-separated list voids
 * it.
 */
#include "frontend/name_input.h"

#include <unistd.h>

#include "frontend/display_name.h"

namespace nuvok {

namespace {

const char* refusal(const std::string& name, size_t maxLength) {
  if (name.size() > maxLength) return "it is longer than the archive header holds";
  for (const char c : name) {
    if (c == '\r') return "it contains a carriage return";
    if (c == '\n') return "it contains a line feed";
    if (c == 26) return "it contains the byte 26";
  }
  return nullptr;
}

}  // namespace

NameList readNames(std::FILE* stream, bool nullSeparated, size_t maxLength) {
  const int separator = nullSeparated ? 0 : '\n';
  NameList list;
  std::string name;
  bool atEnd = false;
  const auto next = [&] {
    name.clear();
    int c;
    while ((c = std::getc(stream)) != EOF && c != separator) name += static_cast<char>(c);
    // Text before the end of the input is kept: "a", a line feed and "b" still give b, and the
    // loop stops after it.
    atEnd = c == EOF;
  };
  while (!atEnd) {
    next();
    if (name.empty()) {
      // The list ends here. Names piped in after it (a name that itself
      // ended in a line feed looks like this) are counted, not lost unseen.
      if (isatty(fileno(stream))) break;
      int rest = 0;
      while (!atEnd) {
        next();
        // Empty names are not counted: b, an empty line and c left over make 2.
        rest += !name.empty();
      }
      if (rest > 0) {
        std::fprintf(stderr,
                     "nuvok: %d %s after the empty %s on standard input left out%s\n", rest,
                     rest == 1 ? "name" : "names", nullSeparated ? "name" : "line",
                     nullSeparated ? "" : " (a name ending in a line feed gives an empty line; --null reads such names)");
        list.refused += rest;
      }
      break;
    }
    if (!nullSeparated && name.find('\0') != std::string::npos) {
      std::fprintf(stderr,
                   "nuvok: standard input holds a NUL byte: it is data, not a list of file names (names are "
                   "read one per line; --null reads names that end in NUL); no name taken\n");
      // Names accepted earlier are dropped as well, since the whole input is now taken for data.
      list.names.clear();
      list.refused = 1;
      list.data = true;
      break;
    }
    if (const char* reason = refusal(name, maxLength)) {
      std::string shown = escapedName(name);
      if (name.size() > maxLength) shown = shown.substr(0, 40) + "...";
      std::fprintf(stderr, "nuvok: name \"%s\" (%zu bytes) on standard input left out: %s\n", shown.c_str(),
                   name.size(), reason);
      ++list.refused;
      continue;
    }
    list.names.push_back(name);
  }
  return list;
}

}  // namespace nuvok
