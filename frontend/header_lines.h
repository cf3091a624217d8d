#pragma once
// Creating: the header line of each named file, taken from the file itself.
#include <cstdint>
#include <cstdio>

namespace nuvok {

// Appends the header line of the file at `path`, stored as `name`, and adds
// its size to `runningTotal`. A file that cannot be opened, is not a regular
// file, or whose name cannot be stored is reported and left out (false).
// Totals of 2 GB or more end the run (endRun; the caller closes the archive).
bool writeHeaderLine(std::FILE* archive, const char* path, const char* name, int64_t& runningTotal);
// The same for a file stored under the name it is read from.
bool writeHeaderLine(std::FILE* archive, const char* name, int64_t& runningTotal);

}  // namespace nuvok
