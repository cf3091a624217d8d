#pragma once
// Maps a bit-history state to a fine probability and learns from each bit.
// One exists per context index of a hashed context map.
#include <cstdint>

#include "core/state_table.h"

namespace nuvok {

class StateProbabilityMap {
 public:
  // Each state starts at the probability its zero and one counts suggest,
  // with a one-sided history pushed far towards its side.
  StateProbabilityMap() {
    for (int s = 0; s < 256; ++s) {
      uint32_t zeros = stateTable[s].zeroCount;
      uint32_t ones = stateTable[s].oneCount;
      if (zeros == 0) ones *= 128;
      if (ones == 0) zeros *= 128;
      probability_[s] = static_cast<uint16_t>(((ones + 1) * 65536) / (zeros + ones + 2));
    }
  }

  // Learns `bit` (the bit just coded) at the state used last time, remembers
  // s, and returns the 12-bit probability of s.
  int mix(int s, int bit) {
    int t = probability_[current_];
    t += ((bit ? 65790 : 0) - t) >> 8;
    probability_[current_] = static_cast<uint16_t>(t);
    current_ = s;
    return probability_[s] >> 4;
  }

  int probabilityOf(int s) const { return probability_[s]; }

 private:
  int current_ = 0;
  uint16_t probability_[256];
};

}  // namespace nuvok
