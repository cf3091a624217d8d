#pragma once
// Opening the archive named on the command line. It must be a regular file,
// or not exist yet: a pipe, terminal, FIFO or device is refused before it
// is read or written.
#include <cstdio>
#include <string>

namespace nuvok {

enum class ArchiveState {
  Missing,  // no such name: it can be created
  Regular,  // an existing regular file
  Refused,  // anything else; `reason` says what
};

// What the name stands for now, without opening it.
ArchiveState probeArchive(const std::string& name, std::string& reason);

// Opens an existing archive for reading (never waiting on a FIFO put there
// since the probe); null with `reason` on failure.
std::FILE* openArchive(const std::string& name, std::string& reason);

// Creates a new archive for reading and writing; never replaces a file or
// writes through a link. Null with `reason` on failure.
std::FILE* createArchive(const std::string& name, std::string& reason);

}  // namespace nuvok
