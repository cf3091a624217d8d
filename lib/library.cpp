// Version, status texts, the memory of a level, and the one-shot helpers.
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/level_parameters.h"
#include "include/nuvok.h"
#include "lib/callback_stream.h"

extern "C" {

unsigned nuvok_version_number(void) { return NUVOK_VERSION_NUMBER; }

const char* nuvok_version_string(void) { return NUVOK_VERSION_STRING; }

const char* nuvok_status_string(int status) {
  switch (status) {
    case NUVOK_OK: return "success";
    case NUVOK_END: return "end";
    case NUVOK_ERROR_PARAMETER: return "invalid argument";
    case NUVOK_ERROR_ORDER: return "call out of order";
    case NUVOK_ERROR_MEMORY: return "out of memory";
    case NUVOK_ERROR_MEMORY_LIMIT: return "memory limit too low";
    case NUVOK_ERROR_WRITE: return "write failed";
    case NUVOK_ERROR_READ: return "read failed";
    case NUVOK_ERROR_FORMAT: return "not a nuvok archive";
    case NUVOK_ERROR_DAMAGED: return "damaged archive";
    case NUVOK_ERROR_LIMIT: return "beyond the format's limits";
    case NUVOK_ERROR_CHANGED: return "source changed while read";
    default: return "unknown status";
  }
}

uint64_t nuvok_level_memory(int level) {
  // The range is checked before the level table is asked; 0 stands for a level that does not
  // exist.
  if (level < 0 || level > 9) return 0;
  return static_cast<uint64_t>(nuvok::levelMemory(level));
}

namespace {

// A growing block from malloc that a write callback fills.
struct GrowingBlock {
  // Comes from the malloc family because it is handed to the caller as it is and released with
  // nuvok_free.
  unsigned char* bytes = nullptr;
  size_t size = 0;
  size_t capacity = 0;
};

int appendToBlock(void* opaque, const void* data, size_t size) {
  GrowingBlock& block = *static_cast<GrowingBlock*>(opaque);
  // Since size never exceeds capacity, this difference cannot wrap, while adding the two sizes
  // could.
  if (size > block.capacity - block.size) {
    size_t capacity = block.capacity ? block.capacity : 4096;
    // Doubles until the data fits: 10000 bytes into an empty block take the capacity from 4096
    // through 8192 to 16384. The check before each doubling keeps it from overflowing.
    while (capacity - block.size < size) {
      if (capacity > SIZE_MAX / 2) return -1;
      capacity *= 2;
    }
    // When realloc fails the old block is still valid and still held in bytes, so the pointer is
    // replaced only after success and the calling function can free it.
    void* grown = std::realloc(block.bytes, capacity);
    if (!grown) return -1;
    block.bytes = static_cast<unsigned char*>(grown);
    block.capacity = capacity;
  }
  std::memcpy(block.bytes + block.size, data, size);
  block.size += size;
  return 0;
}

}  // namespace

int nuvok_pack(const void* data, size_t size, const char* name, int level, void** archive, size_t* archive_size) {
  // Null data is accepted only with size 0, which packs an empty entry; a name is required in
  // either case.
  if (!archive || !archive_size || !name || (size > 0 && !data)) return NUVOK_ERROR_PARAMETER;
  *archive = nullptr;
  *archive_size = 0;
  nuvok_writer* writer = nullptr;
  int status = nuvok_writer_create(&writer, level);
  if (status != NUVOK_OK) return status;
  GrowingBlock block;
  const nuvok_entry entry{name, size, 0644, 0};
  // Each step runs only if the one before succeeded, so status keeps the first failure.
  if ((status = nuvok_writer_open(writer, appendToBlock, &block)) == NUVOK_OK &&
      (status = nuvok_writer_add_buffer(writer, &entry, data)) == NUVOK_OK)
    status = nuvok_writer_finish(writer);
  // The writer was given the address of block as its sink, so it goes before the bytes are freed
  // or handed over.
  nuvok_writer_free(writer);
  if (status != NUVOK_OK) {
    std::free(block.bytes);
    return status;
  }
  *archive = block.bytes;
  *archive_size = block.size;
  return NUVOK_OK;
}

int nuvok_unpack(const void* archive, size_t archive_size, uint64_t memory_limit, void** data, size_t* size) {
  if (!data || !size || (archive_size > 0 && !archive)) return NUVOK_ERROR_PARAMETER;
  *data = nullptr;
  *size = 0;
  nuvok_reader* reader = nullptr;
  int status = nuvok_reader_create(&reader);
  if (status != NUVOK_OK) return status;
  // The reader gets a pointer to this and reads the archive through it, so it has to live until
  // nuvok_reader_free.
  nuvok::MemoryBlock memory{static_cast<const unsigned char*>(archive), archive_size};
  nuvok_entry entry;
  GrowingBlock block;
  if ((status = nuvok_reader_set(reader, NUVOK_PARAM_MEMORY_LIMIT, static_cast<int64_t>(memory_limit))) == NUVOK_OK &&
      (status = nuvok_reader_open(reader, nuvok::readMemoryAt, archive_size, &memory)) == NUVOK_OK) {
    // The result is a single block, so an archive with no entry or with several is refused before
    // anything is decoded.
    if (nuvok_reader_entry_count(reader) != 1) {
      status = NUVOK_ERROR_FORMAT;
    } else if ((status = nuvok_reader_next(reader, &entry)) == NUVOK_OK) {
      // The block grows with what is decoded, never ahead of it by more than
      // a chunk: the size in a damaged header is not trusted.
      unsigned char chunk[65536];
      size_t got = 0;
      // The loop is left with NUVOK_END after the last byte, or with the error that stopped it.
      // Only the first is turned into success below; after an error the bytes decoded so far are
      // freed, not returned.
      while ((status = nuvok_reader_read(reader, chunk, sizeof chunk, &got)) == NUVOK_OK) {
        if (appendToBlock(&block, chunk, got) != 0) {
          status = NUVOK_ERROR_MEMORY;
          break;
        }
      }
      if (status == NUVOK_END) status = NUVOK_OK;
    }
  }
  nuvok_reader_free(reader);
  if (status != NUVOK_OK) {
    std::free(block.bytes);
    return status;
  }
  // An empty entry still gives a block, so that success always has one.
  if (!block.bytes && !(block.bytes = static_cast<unsigned char*>(std::malloc(1)))) return NUVOK_ERROR_MEMORY;
  *data = block.bytes;
  *size = block.size;
  return NUVOK_OK;
}

// Gives the caller the free that matches the library's own malloc and realloc. Null is accepted,
// so the outputs that a failed pack or unpack has reset can be passed too.
void nuvok_free(void* block) { std::free(block); }

}  // extern "C"
