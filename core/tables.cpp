#include "core/tables.h"

#include <cstdio>

#include "core/aligned_array.h"
#include "core/platform.h"

namespace nuvok {

void outOfMemory() { endRun(1, "Out of memory"); }

int16_t logitTable[4096];
uint8_t log16Table[65536];
const int byteClass[16] = {3, 3, 3, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 0, 0, 0};

void RandomSequence::seed() {
  // The 64 starting words w[0..63] stand for the values at positions -63 to
  // 0 (w[0] at 0, w[j] at j - 64); the first draw is the value at 1.
  uint32_t w[64];
  w[0] = 123456789u;
  w[1] = 987654321u;
  for (int j = 2; j < 64; ++j) w[j] = ((w[j - 2] * 23u) >> 4) + w[j - 1] * 11u;
  // Placed where the last values of a block go, then the first block.
  for (int i = 0; i < kLag; ++i) values_[kBlock + i] = w[(i + 1 - kLag) & 63];
  refill();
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
