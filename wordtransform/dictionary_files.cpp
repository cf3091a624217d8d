/*
 * Resolves dictionary names to open streams, merging the files of one directory with the
 * dictionary block compiled into the program. Discovery lists candidates with listDirectory and
 * opens them with openListedFile, while a full path goes through openDictionaryPath, which splits
 * it and leaves the lookup to openDictionaryFile. A real file takes precedence over the block, and
 * kBuiltinOnlyDirectory keeps these functions off the file system. The caller closes the stream it
 * gets.
 */
#include "wordtransform/dictionary_files.h"

#include <algorithm>

#include "data/builtin_dictionary.h"
#include "wordtransform/transformed_format.h"

namespace nuvok {

namespace {

std::FILE* openBuiltin() {
  // The block is only read; fmemopen needs a non-const pointer regardless.
  return fmemopen(const_cast<unsigned char*>(builtinDictionary), builtinDictionarySize, "rb");
}

}  // namespace

std::string dictionaryDirectory() { return moduleDirectory() + "./"; }

std::string dictionaryPath(const std::string& name) { return dictionaryDirectory() + name; }

std::vector<ListedFile> listDirectory(const std::string& directory, const std::string& pattern) {
  std::vector<ListedFile> listed;
  bool builtinShadowed = false;
  const std::vector<std::string> files =
      directory == kBuiltinOnlyDirectory ? std::vector<std::string>() : regularFiles(directory);
  for (const std::string& name : files) {
    // Checked before the pattern, so a file with the built-in name in any letter case hides the
    // block even if the pattern does not match that file.
    if (equalsIgnoringCase(name, BuiltinDictionaryName)) builtinShadowed = true;
    if (wildcardMatch(pattern.c_str(), name.c_str())) listed.push_back({name, false});
  }
  if (!builtinShadowed && wildcardMatch(pattern.c_str(), BuiltinDictionaryName)) {
    ListedFile builtin{BuiltinDictionaryName, true};
    // The binary search relies on regularFiles returning names in ascending byte order. Inserting
    // at this position keeps the list sorted, so the block's rank among the candidates is the one
    // a real file of its name would have.
    const auto at = std::lower_bound(listed.begin(), listed.end(), builtin,
                                     [](const ListedFile& a, const ListedFile& b) { return a.name < b.name; });
    listed.insert(at, builtin);
  }
  return listed;
}

std::FILE* openDictionaryFile(const std::string& directory, const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos) return nullptr;
  if (directory == kBuiltinOnlyDirectory) return equalsIgnoringCase(name, BuiltinDictionaryName) ? openBuiltin() : nullptr;
  // An exact match comes first, so when two names differ only in case the requested spelling wins
  // over the earlier one in byte order.
  if (isRegularFile(directory + name)) return openRegularForReading(directory + name);
  for (const std::string& entry : regularFiles(directory))
    if (equalsIgnoringCase(entry, name)) return openRegularForReading(directory + entry);
  if (equalsIgnoringCase(name, BuiltinDictionaryName)) return openBuiltin();
  return nullptr;
}

std::FILE* openDictionaryPath(const std::string& path) {
  // Paths are built as dictionaryDirectory() + name; a name taken from a
  // stream header may itself hold a '/', which must not reach another directory.
  if (path.compare(0, kBuiltinOnlyDirectory.size(), kBuiltinOnlyDirectory) == 0)
    return openDictionaryFile(kBuiltinOnlyDirectory, path.substr(kBuiltinOnlyDirectory.size()));
  const std::string directory = dictionaryDirectory();
  if (path.compare(0, directory.size(), directory) == 0)
    return openDictionaryFile(directory, path.substr(directory.size()));
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return openDictionaryFile(std::string(), path);
  return openDictionaryFile(path.substr(0, slash + 1), path.substr(slash + 1));
}

std::FILE* openListedFile(const std::string& directory, const ListedFile& entry) {
  if (entry.builtin || directory == kBuiltinOnlyDirectory) return entry.builtin ? openBuiltin() : nullptr;
  // Listed as a regular file; never waited on should a FIFO have taken its name.
  return openRegularForReading(directory + entry.name);
}

}  // namespace nuvok
