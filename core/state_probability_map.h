#pragma once
// Maps a bit-history state to a fine probability and learns from each bit.
// One exists per context index of a hashed context map.
#include <cstdint>
#include <memory>

#include "core/aligned_array.h"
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
    probability_[current_] = static_cast<uint16_t>(learned(probability_[current_], bit));
    current_ = s;
    return probability_[s] >> 4;
  }

  // An entry t after bit is learned at it.
  static int learned(int t, int bit) { return t + (((bit ? 65790 : 0) - t) >> 8); }

  int probabilityOf(int s) const { return probability_[s]; }

 private:
  int current_ = 0;
  uint16_t probability_[256];
};

// One StateProbabilityMap per context index, as rows of 256 entries (row i
// for context i) and the state each row used last, so that vector code can
// work on several rows at once. One spare row past the last keeps a 32-bit
// load of any entry inside the table. Each row behaves exactly as a
// StateProbabilityMap.
class StateProbabilityRows {
 public:
  explicit StateProbabilityRows(int rows)
      : table_(256 * (static_cast<size_t>(rows) + 1)), current_(rows > 0 ? static_cast<size_t>(rows) : 1) {
    const StateProbabilityMap start;
    for (int r = 0; r <= rows; ++r)
      for (int s = 0; s < 256; ++s) table_[256 * static_cast<size_t>(r) + s] = static_cast<uint16_t>(start.probabilityOf(s));
  }

  // StateProbabilityMap::mix of row i.
  int mix(int i, int s, int bit) {
    uint16_t* row = table_.get() + 256 * static_cast<size_t>(i);
    int32_t& current = current_[i];
    row[current] = static_cast<uint16_t>(StateProbabilityMap::learned(row[current], bit));
    current = s;
    return row[s] >> 4;
  }

  uint16_t* table() const { return table_.get(); }
  int32_t* current() const { return current_.get(); }

 private:
  // Written every bit: lines of their own.
  LineArray<uint16_t> table_;
  LineArray<int32_t> current_;
};

}  // namespace nuvok
