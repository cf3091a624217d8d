#include "archive/file_coding.h"

#include <cerrno>
#include <cstring>

#include "core/platform.h"
#include "archive/bit_coder.h"
#include "wordtransform/transform_decoder.h"

// Every stream here is read and written by the one thread that runs the
// archive; the process has others (table set-up, the second coding thread),
// so the locking forms would take a lock at every byte.

namespace nuvok {

namespace {

// Stores the file as type 0; the hash is of the bytes as stored (a byte
// missing from a shrunk input is stored as 255).
void storeUnfiltered(const Console& console, BitCoder& coder, std::FILE* input, int n, StoredFile& stored) {
  coder.encodeByte(0);
  stored.hasher->reset();
  for (int i = 0; i < n; ++i) {
    console.progress(i, n);
    const int c = input ? getc_unlocked(input) : EOF;
    if (c == EOF) stored.lengthChanged = true;
    stored.hasher->add(c & 255);
    coder.encodeByte(c);
  }
}

// After the header's n bytes: the input must end there.
void checkInputEnds(std::FILE* input, StoredFile& stored) {
  if (!stored.lengthChanged && input && getc_unlocked(input) != EOF) stored.lengthChanged = true;
  stored.hash = stored.hasher->digest();
}

}  // namespace

StoredFile compressFile(BitCoder& coder, FileFilter& filter, std::FILE* input, int n) {
  int& filterType = filter.filters.filterType;
  const Console& console = filter.filters.transform.console;
  ContentHasher hasher;
  StoredFile stored;
  stored.hasher = &hasher;
  // An empty file has nothing to transform, nor has an input that could
  // not be opened: stored as type 0 at once.
  if (n == 0 || !input) filterType = 0;
  if (filterType == 0) {
    storeUnfiltered(console, coder, input, n, stored);
    checkInputEnds(input, stored);
    return stored;
  }
  std::FILE* transformed = filter.filters.scratch.open(maxTransformedLength(n));
  if (!transformed) {
    console.error("nuvok: cannot create a temporary file: %s\n", std::strerror(errno));
    endRun(1);
  }
  filter.transformed = transformed;
  filter.encode(input, n);
  const bool spoolFailed = std::fflush(transformed) != 0 || std::ferror(transformed);
  if (spoolFailed)
    console.error("nuvok: cannot write a temporary file in %s: %s; the file is stored untransformed\n",
                 filter.filters.scratch.where().c_str(), std::strerror(errno ? errno : EIO));
  const long size = std::ftell(transformed);
  std::rewind(transformed);
  std::rewind(input);

  bool verified = !spoolFailed;
  for (int i = 0; verified && i < n; ++i) {
    const int b = getc_unlocked(input);
    // The input ended before the header's size: the transform stands for a
    // shorter file, whose stream would end before extraction has the size
    // it was promised. Stored unfiltered, padded as the format holds it.
    if (b == EOF) {
      verified = false;
      break;
    }
    const int c = filter.decode();
    hasher.add(b & 255);
    if (b != c) {
      console.note("filter %d failed at %d: %d -> %d, skipping\n", filterType, i, b, c);
      verified = false;
      break;
    }
  }
  if (verified && filter.consumed != size) {
    console.note("filter %d reads %d/%d bytes, skipping\n", filterType, filter.consumed, static_cast<int>(size));
    verified = false;
  }
  if (!verified) {
    std::rewind(input);
    filterType = 0;
    storeUnfiltered(console, coder, input, n, stored);
    checkInputEnds(input, stored);
    std::fclose(transformed);
    filter.transformed = nullptr;
    return stored;
  }
  checkInputEnds(input, stored);

  std::rewind(transformed);
  if (filterType == 4) console.note("-> %d (text) ", static_cast<int>(size));
  if (filterType == 3) console.note("-> %d (binary+text) ", static_cast<int>(size));
  coder.encodeByte(filterType);
  for (long j = 0; j < size; ++j) {
    console.progress(j, size);
    coder.encodeByte(getc_unlocked(transformed));
  }
  std::fclose(transformed);
  filter.transformed = nullptr;
  return stored;
}

}  // namespace nuvok
