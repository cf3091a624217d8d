#include <cstdio>

#include "filters/file_filter.h"

namespace nuvok {

FileFilter* createFilter(const char* name, BitCoder* coder) {
  if (name) {
    filterType = 0;
    if (std::FILE* f = std::fopen(name, "rb")) {
      const int first = std::getc(f);
      const int second = std::getc(f);
      if (first == 'M' && second == 'Z') filterType = 2;
      std::fclose(f);
    }
  }
  if (!coder) return nullptr;
  return new PlainFilter(coder);
}

// Lead engineer's placeholder until text detection lands: no dictionary
// indices are known yet, so P and S count as 0 (their value before the first
// detection). The word-transform work replaces these with the detection
// results.
int orderKey() {
  const int primary = 0;
  const int secondary = 0;
  return (524271 - 16 * primary - 128 * filterType - secondary) * 2048 - transformFlags;
}

}  // namespace nuvok
