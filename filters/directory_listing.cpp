/*
 * Presents a directory's dictionary files together with the dictionary embedded in the program, as
 * if that one lay there too. Listing and opening by name share one scan of regular files, and in
 * both a real file bearing the built-in name, in any ASCII letter case, takes the embedded one's
 * place. Directory strings are joined to names as they stand, so they must be empty or end in '/'.
 * Each opener hands its stream to the caller to close, and returns null when nothing could be
 * opened.
 */
#include "filters/directory_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "data/builtin_dictionary.h"
#include "wordtransform/module_directory.h"
#include "wordtransform/transformed_format.h"

namespace nuvok {

namespace {

int lowerAscii(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

bool isRegularFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// All regular files of the directory, in ascending byte order.
std::vector<std::string> regularFiles(const std::string& directory) {
  std::vector<std::string> names;
  // opendir fails on an empty path, so "." stands for the current directory here, while the joins
  // below still use the empty prefix.
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  // A directory that cannot be opened gives the same result as an empty one, so the built-in
  // dictionary can still be offered.
  if (!dir) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (isRegularFile(directory + name)) names.push_back(name);
  }
  closedir(dir);
  // readdir promises no order. Sorting makes dictionary indices repeatable and is what the binary
  // search in listDirectory relies on.
  std::sort(names.begin(), names.end());
  return names;
}

std::FILE* openBuiltin() {
  // The block is only read; fmemopen needs a non-const pointer regardless.
  return fmemopen(const_cast<unsigned char*>(builtinDictionary), builtinDictionarySize, "rb");
}

}  // namespace

bool wildcardMatch(const char* pattern, const char* name) {
  // Iterative matching with one backtrack point for the last '*'.
  const char* starPattern = nullptr;
  const char* starName = nullptr;
  while (*name) {
    if (*pattern == '*') {
      // The star first matches nothing. A later star replaces this backtrack point, because the
      // earlier one has already matched as little as it could.
      starPattern = ++pattern;
      starName = name;
    } else if (*pattern == '?' || (*pattern && lowerAscii(static_cast<unsigned char>(*pattern)) ==
                                                   lowerAscii(static_cast<unsigned char>(*name)))) {
      ++pattern;
      ++name;
    } else if (starPattern) {
      // Retry with the star taking one more byte: for "a*c" against "abcc" the star takes "b",
      // then "bc", before the final 'c' fits the end of the name.
      pattern = starPattern;
      name = ++starName;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == 0;
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(static_cast<unsigned char>(a[i])) != lowerAscii(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::vector<ListedFile> listDirectory(const std::string& directory, const std::string& pattern) {
  std::vector<ListedFile> listed;
  bool builtinShadowed = false;
  for (const std::string& name : regularFiles(directory)) {
    if (equalsIgnoringCase(name, BuiltinDictionaryName)) builtinShadowed = true;
    if (wildcardMatch(pattern.c_str(), name.c_str())) listed.push_back({name, false});
  }
  // The embedded entry has to pass the same pattern as real files, and goes in at its sorted place
  // so the list stays in ascending byte order.
  if (!builtinShadowed && wildcardMatch(pattern.c_str(), BuiltinDictionaryName)) {
    ListedFile builtin{BuiltinDictionaryName, true};
    const auto at = std::lower_bound(listed.begin(), listed.end(), builtin,
                                     [](const ListedFile& a, const ListedFile& b) { return a.name < b.name; });
    listed.insert(at, builtin);
  }
  return listed;
}

std::FILE* openDictionaryFile(const std::string& directory, const std::string& name) {
  // A '/' would lead out of the directory, and a zero byte would cut the path short at c_str().
  if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos) return nullptr;
  // The exact spelling wins; after it, the first match in byte order regardless of case, and last
  // the embedded copy.
  if (isRegularFile(directory + name)) return std::fopen((directory + name).c_str(), "rb");
  for (const std::string& entry : regularFiles(directory))
    if (equalsIgnoringCase(entry, name)) return std::fopen((directory + entry).c_str(), "rb");
  if (equalsIgnoringCase(name, BuiltinDictionaryName)) return openBuiltin();
  return nullptr;
}

std::FILE* openDictionaryPath(const std::string& path) {
  // Paths are built as dictionaryDirectory() + name; a name taken from a
  // stream header may itself hold a '/', which must not reach another directory.
  const std::string directory = dictionaryDirectory();
  if (path.compare(0, directory.size(), directory) == 0)
    return openDictionaryFile(directory, path.substr(directory.size()));
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return openDictionaryFile(std::string(), path);
  // The slash stays with the directory part, so "/d/x.dic" splits into "/d/" and "x.dic".
  return openDictionaryFile(path.substr(0, slash + 1), path.substr(slash + 1));
}

std::FILE* openListedFile(const std::string& directory, const ListedFile& entry) {
  if (entry.builtin) return openBuiltin();
  return std::fopen((directory + entry.name).c_str(), "rb");
}

}  // namespace nuvok
