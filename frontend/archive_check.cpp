#include "frontend/archive_check.h"

#include <cstdio>

#include "frontend/bit_coder.h"
#include "frontend/progress.h"

namespace nuvok {

bool checkFile(FileFilter& filter, const char* name, int size) {
  for (int i = 0; i < size && !filter.coder->truncated(); ++i) {
    filter.decode();
    printProgress(i);
  }
  const char* reason = filter.failure();
  if (!reason && filter.coder->truncated()) reason = "the archive is truncated";
  if (reason) {
    std::printf("damaged\n");
    std::fprintf(stderr, "nuvok: %s: damaged: %s\n", name, reason);
    return false;
  }
  std::printf("decoded, not verified (no checksums)\n");
  return true;
}

}  // namespace nuvok
