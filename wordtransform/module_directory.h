#pragma once
// Where dictionary files are looked for: the directory of the running
// program, followed by "./".
#include <string>

namespace nuvok {

// The directory of the running executable (/proc/self/exe), ending in '/';
// the empty string when the link cannot be read.
std::string moduleDirectory();

// moduleDirectory() + "./": the directory that discovery lists and that
// dictionary names are joined to.
std::string dictionaryDirectory();

// dictionaryDirectory() + name.
std::string dictionaryPath(const std::string& name);

// Makes moduleDirectory() return `directory` from now on (tests place their
// dictionaries in a scratch directory); a null pointer restores the real
// program directory.
void overrideModuleDirectory(const std::string* directory);

}  // namespace nuvok
