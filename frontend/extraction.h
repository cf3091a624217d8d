#pragma once
// Unpacking one stored file safely. The stored name comes from the archive,
// which is outside input, so:
//  - an empty name or one with a ".." component is never opened: its data is
//    decoded and discarded;
//  - an absolute name is taken relative to the current directory, with its
//    leading slashes removed (and a notice);
//  - missing parent directories are created, never through a symbolic link
//    that leads outside the current directory;
//  - an existing, readable file is compared; otherwise the file is created
//    exclusively, without following a link at its last component, so that no
//    existing file is ever overwritten or truncated.
#include "filters/file_filter.h"

namespace nuvok {

// Extracts, compares or skips the file's `size` bytes, printing the closing
// word. Returns false when the file was reported and not extracted, or
// differs from the existing file (the caller ends the run with exit status 1).
bool unpackFile(FileFilter& filter, const char* storedName, int size);

// The path a stored name extracts to, or none when the name is unsafe;
// `stripped` tells whether leading slashes were removed.
const char* extractionPath(const char* storedName, bool* stripped);

}  // namespace nuvok
