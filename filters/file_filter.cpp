#include "filters/file_filter.h"

namespace nuvok {

int FileFilter::nextTransformedByte() {
  ++consumed;
  if (transformed) return std::getc(transformed);
  // A truncated archive has nothing more to give; stop decoding garbage.
  if (coder->truncated()) return -1;
  return coder->decodeByte();
}

int PlainFilter::encode(std::FILE* input, int n) {
  for (int i = 0; i < n; ++i) std::putc(std::getc(input) & 255, transformed);
  return 0;
}

}  // namespace nuvok
