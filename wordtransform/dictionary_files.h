#pragma once
// Where dictionary files are looked for (the directory of the running
// program, followed by "./"), the wildcard listing behind dictionary
// discovery, and the opening of a dictionary file by a name whose letter case
// may differ from the real one. The built-in dictionary block stands in the
// program directory as "temp_ZNTW_dict1.dic" whenever no file of that name
// (case ignored) is there.
#include <cstdio>
#include <string>
#include <vector>

#include "core/platform.h"

namespace nuvok {

// moduleDirectory() + "./": the directory that discovery lists and that
// dictionary names are joined to.
std::string dictionaryDirectory();

// dictionaryDirectory() + name.
std::string dictionaryPath(const std::string& name);

// A directory that stands for no directory: only the built-in block is
// listed and opened (the byte 0 can be in no real path). Runs of the library
// use it, so that they never read files beside the program that hosts them.
inline const std::string kBuiltinOnlyDirectory(1, '\0');

struct ListedFile {
  std::string name;      // the real name (for the built-in block: "temp_ZNTW_dict1.dic")
  bool builtin = false;  // the built-in dictionary block, not a file
};

// The regular files of `directory` whose names match `pattern`, in ascending
// byte order of their real names, with the built-in block among them as
// described above when the pattern matches its name.
std::vector<ListedFile> listDirectory(const std::string& directory, const std::string& pattern);

// Opens a dictionary for binary reading: the file directory + name as it
// stands if it is a regular file; otherwise the first entry of the directory
// in byte order that equals `name` with case ignored; otherwise the built-in
// block if `name` is its name. Null when none of these exists, or when the
// name holds a '/' (it must name an entry of the directory itself).
std::FILE* openDictionaryFile(const std::string& directory, const std::string& name);

// The same for a dictionary path: the name is what follows
// dictionaryDirectory() (or, for another path, its last '/').
std::FILE* openDictionaryPath(const std::string& path);

// Opens a listed entry: the file by its real name, or the built-in block.
std::FILE* openListedFile(const std::string& directory, const ListedFile& entry);

}  // namespace nuvok
