#pragma once
// Testing an archive: every stored file decoded to its end and nothing
// written.
#include "filters/file_filter.h"

namespace nuvok {

// Decodes the file's `size` bytes and discards them, then prints the closing
// words of its line. Returns false (with a message on standard error) when
// the data could not be decoded faithfully or the archive ended early.
bool checkFile(FileFilter& filter, const char* name, int size);

}  // namespace nuvok
