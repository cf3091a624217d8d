#include "filters/file_filter.h"

// Every stream here is read and written by the one thread that runs the
// archive; the process has others (table set-up, the second coding thread),
// so the locking forms would take a lock at every byte.

namespace nuvok {

int FileFilter::nextTransformedByte() {
  ++consumed;
  if (transformed) return getc_unlocked(transformed);
  // A truncated archive has nothing more to give; stop decoding garbage.
  if (coder->truncated()) return -1;
  return coder->decodeByte();
}

int PlainFilter::encode(std::FILE* input, int n) {
  for (int i = 0; i < n; ++i) putc_unlocked(getc_unlocked(input) & 255, transformed);
  return 0;
}

}  // namespace nuvok
