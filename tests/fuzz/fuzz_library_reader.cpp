// Arbitrary bytes as an archive, read through the public interface in
// memory: every call must return a status (no crash, no sanitizer report,
// no leak), and an entry the reader calls good must be exactly what the
// archive's record says of it: its size and its hash. The first byte sets
// the memory limit (a low one must refuse levels above it) and how entries
// are taken (read in small pieces, in large ones, or skipped).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <xxhash.h>

#include "include/nuvok.h"

namespace {

struct Memory {
  const uint8_t* bytes;
  size_t size;
};

long readAt(void* opaque, uint64_t offset, void* data, size_t size) {
  const Memory& m = *static_cast<const Memory*>(opaque);
  if (offset >= m.size) return 0;
  if (size > m.size - offset) size = static_cast<size_t>(m.size - offset);
  std::memcpy(data, m.bytes + offset, size);
  return static_cast<long>(size);
}

// The record's entries, parsed on their own from the archive's end: size
// and hash of entry `index`, when the archive ends in a record of `count`
// entries.
bool recordEntry(const Memory& m, size_t count, size_t index, uint64_t& size, uint64_t& hash) {
  const uint64_t length = 11 + 28 * static_cast<uint64_t>(count) + 16 + 25;
  if (m.size < length) return false;
  const uint8_t* record = m.bytes + m.size - length;
  if (std::memcmp(record, "\xff\xff\xff" "NVKCHECK", 11) != 0) return false;
  std::memcpy(&size, record + 11 + 28 * index, 8);
  std::memcpy(&hash, record + 11 + 28 * index + 8, 8);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int how = data[0];
  const Memory m{data + 1, size - 1};
  nuvok_reader* reader = nullptr;
  if (nuvok_reader_create(&reader) != NUVOK_OK) std::abort();
  // Levels above 2 allocate hundreds of megabytes: the limit refuses them.
  const uint64_t limit = nuvok_level_memory(how & 1 ? 1 : 2);
  if (nuvok_reader_set(reader, NUVOK_PARAM_MEMORY_LIMIT, static_cast<int64_t>(limit)) != NUVOK_OK) std::abort();
  const int opened = nuvok_reader_open(reader, readAt, m.size, const_cast<Memory*>(&m));
  if (opened == NUVOK_OK) {
    if (nuvok_reader_level(reader) > 2) std::abort();  // the limit let a larger level through
    const size_t count = nuvok_reader_entry_count(reader);
    const bool recorded = nuvok_reader_has_record(reader);
    nuvok_entry entry;
    for (size_t index = 0; nuvok_reader_next(reader, &entry) == NUVOK_OK; ++index) {
      if (index >= count) std::abort();
      if ((how >> 1) % 3 == 2) {
        if (nuvok_reader_skip(reader) != NUVOK_END) break;
        continue;
      }
      XXH3_state_t* state = XXH3_createState();
      XXH3_64bits_reset(state);
      uint64_t taken = 0;
      unsigned char buffer[4096];
      const size_t piece = (how >> 1) % 3 == 0 ? 7 : sizeof buffer;
      size_t got = 0;
      int status;
      while ((status = nuvok_reader_read(reader, buffer, piece, &got)) == NUVOK_OK) {
        if (got == 0 || got > piece) std::abort();
        XXH3_64bits_update(state, buffer, got);
        taken += got;
      }
      const uint64_t digest = XXH3_64bits_digest(state);
      XXH3_freeState(state);
      if (status != NUVOK_END) break;
      if (taken != entry.size) std::abort();  // called good with another size than its header's
      uint64_t recordedSize = 0, recordedHash = 0;
      if (recorded && (!recordEntry(m, count, index, recordedSize, recordedHash) || recordedSize != taken ||
                       recordedHash != digest))
        std::abort();  // called good, but not what the record says
    }
  } else if (opened > 0 || std::strlen(nuvok_reader_message(reader)) == 0) {
    std::abort();  // a failure must say what failed
  }
  nuvok_reader_free(reader);
  return 0;
}
