#pragma once
// The four operations that move one file's share of the coded stream: the
// filter-type byte, then the file's (or the transformed) bytes.
#include <cstdio>

#include "filters/file_filter.h"
#include "frontend/integrity_record.h"

namespace nuvok {

class BitCoder;

// What creation stored for one file.
struct StoredFile {
  uint64_t hash = 0;           // XXH3-64 of the bytes exactly as extraction reproduces them
  bool lengthChanged = false;  // the input was shorter or longer than its header size
  ContentHasher* hasher = nullptr;
};

// Creating. Runs the filter's encode into a temporary file, decodes it back
// against the input, and stores the file unfiltered (type 0) if the two do
// not agree exactly, or when the input ends before n bytes. The bytes go
// through `coder`. An input that is no longer n bytes long is stored as the
// format holds it: cut at n bytes, or padded with 255; a null `input` (the
// file could no longer be opened) as n bytes of 255.
StoredFile compressFile(BitCoder& coder, FileFilter& filter, std::FILE* input, int n);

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
