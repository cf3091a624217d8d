#include "frontend/name_input.h"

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
  while (!atEnd) {
    name.clear();
    int c;
    while ((c = std::getc(stream)) != EOF && c != separator) name += static_cast<char>(c);
    atEnd = c == EOF;
    if (name.empty()) break;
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
