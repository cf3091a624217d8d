#include "core/tables.h"

#include <cstdio>

#include "core/aligned_array.h"
#include "core/platform.h"

namespace nuvok {

void outOfMemory() {
  std::fputs("Out of memory\n", stderr);
  endRun(1);
}

int16_t logitTable[4096];
uint8_t log16Table[65536];
const int byteClass[16] = {3, 3, 3, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 0, 0, 0};

void RandomSequence::seed() {
  word_[0] = 123456789u;
  word_[1] = 987654321u;
  for (int j = 2; j < 64; ++j) word_[j] = ((word_[j - 2] * 23u) >> 4) + word_[j - 1] * 11u;
  index_ = 0;
}

void initTables() {
  static bool done = false;
  if (done) return;
  done = true;

  uint32_t x = 14155776u;
  log16Table[0] = log16Table[1] = 0;
  for (uint32_t i = 2; i < 65536; ++i) {
    x += 774541002u / (2 * i - 1);
    log16Table[i] = static_cast<uint8_t>(x >> 24);
  }

  int next = 0;
  for (int d = -2047; d <= 2047; ++d) {
    const int v = logistic(d);
    for (int j = next; j <= v; ++j) logitTable[j] = static_cast<int16_t>(d);
    next = v + 1;
  }
  logitTable[4095] = 2047;
}

// Built before main(), so the tables exist whatever the program does first.
namespace {
struct TablesAtStartup {
  TablesAtStartup() { initTables(); }
} tablesAtStartup;
}  // namespace

}  // namespace nuvok
