#pragma once
// The files to be archived, from the names given: directories walked,
// everything that is not a regular file left out with a notice, and each
// name turned into the name it is stored under.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace nuvok {

struct InputFile {
  std::string path;        // where the file is read from
  std::string storedName;  // the name in the archive header
};

struct InputList {
  std::vector<InputFile> files;  // in the order named; a directory's files in byte order of their paths
  int leftOut = 0;               // inputs reported and left out
};

// The name a path is stored under: leading slashes and leading "../"
// components removed (`removed` receives what was removed, or stays
// empty). Empty when a ".." component remains, or nothing remains.
std::string storedNameOf(const std::string& path, std::string& removed);

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
};

// A file the run never stores, whatever names lead to it: the archive being
// written, a file the run wrote itself.
struct ExcludedFile {
  FileIdentity identity;
  std::string shown;  // the name its notice gives; empty: the path met
  const char* why;    // "is the archive itself"
};

// Walks the given names. Messages for left-out inputs start with "nuvok: ";
// a notice "Removing leading '...' from member names" is printed once per
// distinct prefix removed.
// A regular file with the device and inode numbers of one of `excluded` is
// left out with the notice "nuvok: <name>: <why>, not stored" and not
// counted as left out.
InputList collectInputs(const std::vector<std::string>& names, const std::vector<ExcludedFile>& excluded = {});

// Opens `path` for reading without ever waiting (a FIFO is not waited on)
// and only when it is a regular file. On failure returns null and sets
// `reason` to a plain description.
std::FILE* openRegularFile(const std::string& path, std::string& reason);

}  // namespace nuvok
