#include "frontend/file_operations.h"

#include "core/platform.h"
#include "frontend/bit_coder.h"

namespace nuvok {

namespace {

void storeUnfiltered(BitCoder& coder, std::FILE* input, int n) {
  coder.encodeByte(0);
  for (int i = 0; i < n; ++i) {
    printProgress(i);
    coder.encodeByte(std::getc(input));
  }
}

}  // namespace

void compressFile(BitCoder& coder, FileFilter& filter, std::FILE* input, int n) {
  int& filterType = filter.filters.filterType;
  // An empty file has nothing to transform: it is stored as type 0 at once.
  if (n == 0) filterType = 0;
  if (filterType == 0) {
    storeUnfiltered(coder, input, n);
    return;
  }
  std::FILE* transformed = std::tmpfile();
  if (!transformed) {
    std::perror("tmpfile");
    endRun(1);
  }
  filter.transformed = transformed;
  filter.encode(input, n);
  const long size = std::ftell(transformed);
  std::rewind(transformed);
  std::rewind(input);

  bool verified = true;
  for (int i = 0; i < n; ++i) {
    const int b = std::getc(input);
    const int c = filter.decode();
    if (b != c) {
      std::printf("filter %d failed at %d: %d -> %d, skipping\n", filterType, i, b, c);
      verified = false;
      break;
    }
  }
  if (verified && filter.consumed != size) {
    std::printf("filter %d reads %d/%d bytes, skipping\n", filterType, filter.consumed, static_cast<int>(size));
    verified = false;
  }
  if (!verified) {
    std::rewind(input);
    filterType = 0;
    storeUnfiltered(coder, input, n);
    std::fclose(transformed);
    filter.transformed = nullptr;
    return;
  }

  std::rewind(transformed);
  if (filterType == 4) std::printf("-> %d (text) ", static_cast<int>(size));
  if (filterType == 3) std::printf("-> %d (binary+text) ", static_cast<int>(size));
  coder.encodeByte(filterType);
  for (long j = 0; j < size; ++j) {
    printProgress(static_cast<int>(j));
    coder.encodeByte(std::getc(transformed));
  }
  std::fclose(transformed);
  filter.transformed = nullptr;
}

bool extractFile(FileFilter& filter, std::FILE* output, int n, const char* name) {
  for (int i = 0; i < n && !filter.coder->truncated(); ++i) {
    std::putc(filter.decode() & 255, output);
    printProgress(i);
  }
  if (const char* reason = filter.failure()) {
    std::fprintf(stderr, "%s: not extracted, %s\n", name, reason);
    return false;
  }
  if (filter.coder->truncated()) {
    std::fprintf(stderr, "%s: not extracted, the archive is truncated\n", name);
    return false;
  }
  std::printf("extracted  \n");
  return true;
}

void compareFile(FileFilter& filter, std::FILE* file, int n) {
  bool differs = false;
  for (int i = 0; i < n && !filter.coder->truncated(); ++i) {
    printProgress(i);
    const int a = differs ? -1 : std::getc(file);
    const int b = filter.decode();
    if (a != b && !differs) {
      std::printf("differ at %d: file=%d archive=%d\n", i, a, b);
      differs = true;
    }
  }
  if (differs || filter.coder->truncated()) return;
  if (std::getc(file) == EOF)
    std::printf("identical  \n");
  else
    std::printf("file is longer\n");
}

void skipFile(FileFilter& filter, int n) {
  for (int i = 0; i < n && !filter.coder->truncated(); ++i) {
    filter.decode();
    printProgress(i);
  }
  std::printf("skipped    \n");
}

}  // namespace nuvok
