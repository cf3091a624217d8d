#pragma once
// A small context plus the bits of the current byte mapped straight to a fine
// probability, without hashing or bit histories.
#include <cstdint>

#include "core/aligned_array.h"
#include "core/engine_state.h"
#include "core/tables.h"
#include "core/weight_mixer.h"

namespace nuvok {

class DirectMap {
 public:
  // n entries (a multiple of 256), all at one half.
  DirectMap(EngineState& engine, int n)
      : bs_(engine.byteState), table_(engine.memory, n), mask_(static_cast<uint32_t>(n - 256)) {
    for (int i = 0; i < n; ++i) table_[i] = 32768;
  }

  // Chooses the row of 256 entries for this byte; only the low bits of v
  // that fit the table are used.
  void setContext(uint32_t v) { row_ = (v << 8) & mask_; }

  // Every bit: learns currentBit at the entry used last, then adds the
  // stretched probability of the entry for the coming bit (x 1/4).
  void mix(WeightMixer& mixer) {
    int t = table_[current_];
    t += ((bs_.currentBit << 16) - t + 256) >> 9;
    table_[current_] = static_cast<uint16_t>(t);
    current_ = row_ + static_cast<uint32_t>(bs_.partialByte);
    mixer.addInput(logit(table_[current_] >> 4) >> 2);
  }

  uint32_t row() const { return row_; }
  int entry(uint32_t i) const { return table_[i]; }

 private:
  const ByteState& bs_;
  AlignedArray<uint16_t> table_;
  uint32_t mask_;
  uint32_t row_ = 0;
  uint32_t current_ = 0;
};

}  // namespace nuvok
