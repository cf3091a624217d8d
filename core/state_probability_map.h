#pragma once
// Maps from a bit-history state to a fine probability, learning from each
// bit: StateProbabilityRows holds one per context index of a hashed context
// map; StateProbabilityMap gives their start values and learning rule.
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

  // An entry t after bit is learned at it.
  static int learned(int t, int bit) { return t + (((bit ? 65790 : 0) - t) >> 8); }

  int probabilityOf(int s) const { return probability_[s]; }

 private:
  uint16_t probability_[256];
};

// One state-to-probability map per context index, as rows of 256 entries
// (row i for context i, starting as StateProbabilityMap) and the state each
// row used last, so that vector code can work on several rows at once. One
// spare row past the last keeps a 32-bit load of any entry inside the table.
class StateProbabilityRows {
 public:
  explicit StateProbabilityRows(int rows)
      : table_(256 * (static_cast<size_t>(rows) + 1)), current_(rows > 0 ? static_cast<size_t>(rows) : 1) {
    const StateProbabilityMap start;
    for (int r = 0; r <= rows; ++r)
      for (int s = 0; s < 256; ++s) table_[256 * static_cast<size_t>(r) + s] = static_cast<uint16_t>(start.probabilityOf(s));
  }

  // Row i learns `bit` (the bit just coded) at the state it used last time,
  // remembers s, and returns the 12-bit probability of s.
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
