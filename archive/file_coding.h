#pragma once
// Creating: one file's share of the coded stream, the filter-type byte and
// then the file's (or the transformed) bytes.
#include <cstdio>

#include "archive/integrity_record.h"
#include "filters/file_filter.h"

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

}  // namespace nuvok
