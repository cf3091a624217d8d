#pragma once
// The caller's callbacks behind C-library streams, so that the archive
// code, which reads and writes streams, can take its bytes from a caller's
// source and give them to a caller's sink.
#include <cstdint>
#include <cstdio>

#include "archive/integrity_record.h"
#include "include/nuvok.h"

namespace nuvok {

// Counts and forwards what is written; remembers a failure of the sink.
struct WriteTarget {
  nuvok_write_fn write = nullptr;
  void* opaque = nullptr;
  uint64_t written = 0;
  bool failed = false;
  ContentHasher* hashing = nullptr;  // takes every byte written while set
};

// A stream open for writing whose bytes go to `target` (which must outlive
// it); null when none can be made.
std::FILE* openWriteStream(WriteTarget& target);

// Where a stream open for reading takes its bytes.
struct ReadSource {
  nuvok_read_at_fn read = nullptr;
  void* opaque = nullptr;
  uint64_t size = 0;
  uint64_t position = 0;
  bool failed = false;   // the callback failed
  bool short_ = false;   // it gave fewer bytes than the size promised
};

// A seekable stream open for reading over `source` (which must outlive it).
std::FILE* openReadStream(ReadSource& source);

// Positioned reads of a descriptor, and of a block of memory (opaque: a
// MemoryBlock), for the callbacks above.
long readDescriptorAt(void* fd, uint64_t offset, void* data, size_t size);
struct MemoryBlock {
  const unsigned char* bytes;
  size_t size;
};
long readMemoryAt(void* block, uint64_t offset, void* data, size_t size);

}  // namespace nuvok
