#include "frontend/level_memory.h"

#include <cstdio>

namespace nuvok {

namespace {

// KiB per level, as the statistics line reports memoryPeak for one small
// file (tests/e2e check these against the running program). Level 0 holds
// only the 512 KiB history buffer.
constexpr int64_t kLevelKiB[10] = {512, 35521, 41281, 52801, 144487, 258151, 485479, 940135, 1849447, 3668071};

}  // namespace

int64_t levelMemory(int level) {
  if (level < 0) level = 0;
  if (level > 9) level = 9;
  return kLevelKiB[level] * 1024;
}

std::string formatMiB(int64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

}  // namespace nuvok
