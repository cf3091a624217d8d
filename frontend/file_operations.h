#pragma once
// The unpacking operations that move one file's share of the coded stream
// into a file, against a file, or nowhere (creating is archive/file_coding).
#include <cstdio>

#include "filters/file_filter.h"
#include "archive/file_coding.h"
#include "archive/integrity_record.h"

namespace nuvok {

class BitCoder;

// Unpacking into a newly created file. Returns false when the file's data
// could not be decoded faithfully (the filter's failure, or a truncated
// archive); the caller then removes the output. The caller prints
// "extracted  " once the file has checked out. Each of the three unpacking operations adds the bytes it
// decodes to `hasher` when one is given.
bool extractFile(FileFilter& filter, std::FILE* output, int n, const char* name, ContentHasher* hasher = nullptr);

// Unpacking against an existing file; reports the first difference or a
// longer file. True when the file holds exactly the decoded bytes; the
// caller prints "identical  " once it has also checked their hash.
bool compareFile(FileFilter& filter, std::FILE* file, int n, ContentHasher* hasher = nullptr);

// Decodes `n` bytes and discards them (adding them to `hasher` when one is
// given), printing nothing (the progress line follows it).
void decodeAndDiscard(FileFilter& filter, int n, ContentHasher* hasher);

// Unpacking and discarding, so the files after it stay in step.
void skipFile(FileFilter& filter, int n, ContentHasher* hasher = nullptr);

}  // namespace nuvok
