#pragma once
// The four operations that move one file's share of the coded stream: the
// filter-type byte, then the file's (or the transformed) bytes.
#include <cstdio>

#include "filters/file_filter.h"

namespace nuvok {

class BitCoder;

// Creating. Runs the filter's encode into a temporary file, decodes it back
// against the input, and stores the file unfiltered (type 0) if the two do
// not agree exactly. The bytes go through `coder`.
void compressFile(BitCoder& coder, FileFilter& filter, std::FILE* input, int n);

// Unpacking into a newly created file. Returns false when the file's data
// could not be decoded faithfully (the filter's failure, or a truncated
// archive); the caller then removes the output. Prints "extracted  " only
// on success.
bool extractFile(FileFilter& filter, std::FILE* output, int n, const char* name);

// Unpacking against an existing file; reports the first difference.
void compareFile(FileFilter& filter, std::FILE* file, int n);

// Unpacking and discarding, so the files after it stay in step.
void skipFile(FileFilter& filter, int n);

}  // namespace nuvok
