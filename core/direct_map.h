#pragma once
// Small contexts plus the bits of the current byte mapped straight to fine
// probabilities, without hashing or bit histories: a set of such maps, each
// with its own table (one block holds them all, side by side), all learning
// and predicting in one pass per bit.
#include <cstdint>
#include <initializer_list>

#include "core/aligned_array.h"
#include "core/engine_state.h"
#include "core/tables.h"
#include "core/weight_mixer.h"

namespace nuvok {

class DirectMapSet {
 public:
  static constexpr int kMaxMaps = 16;

  // One map per size (at most kMaxMaps), in this order; each size (a
  // multiple of 256) is its number of entries, all at one half.
  DirectMapSet(EngineState& engine, std::initializer_list<int> sizes) : bs_(engine.byteState) {
    uint32_t total = 0;
    for (const int n : sizes) {
      start_[count_] = total;
      mask_[count_] = static_cast<uint32_t>(n - 256);
      current_[count_] = rowStart_[count_] = total;
      total += static_cast<uint32_t>(n);
      ++count_;
    }
    table_.create(engine.memory, total);
    const uint32_t first = total < 64 ? total : 64;
    for (uint32_t i = 0; i < first; ++i) table_[i] = 32768;
    repeatPrefix(table_.data(), first, total);
  }

  // Chooses map i's row of 256 entries for this byte; only the low bits of
  // v that fit its table are used.
  void setContext(int i, uint32_t v) { rowStart_[i] = start_[i] + ((v << 8) & mask_[i]); }

  // Every bit, for each map in order: learns currentBit at the entry used
  // last, then adds the stretched probability of the entry for the coming
  // bit (x 1/4).
  void mix(WeightMixer& mixer) {
    const int target = (bs_.currentBit << 16) + 256;
    const uint32_t partial = static_cast<uint32_t>(bs_.partialByte);
    uint16_t* t = table_.data();
    int16_t* in = mixer.inputEnd();
    const int n = count_;
#pragma GCC unroll 16
    for (int i = 0; i < n; ++i) {
      uint16_t& last = t[current_[i]];
      const int p = last;
      last = static_cast<uint16_t>(p + ((target - p) >> 9));
      const uint32_t next = rowStart_[i] + partial;
      current_[i] = next;
      in[i] = static_cast<int16_t>(logit(t[next] >> 4) >> 2);
    }
    mixer.inputsAdded(n);
  }

  // Map i's row (within its own table) and its entry at index e.
  uint32_t row(int i) const { return rowStart_[i] - start_[i]; }
  int entry(int i, uint32_t e) const { return table_[start_[i] + e]; }

 private:
  const ByteState& bs_;
  AlignedArray<uint16_t> table_;
  int count_ = 0;
  // Per map: where its table starts in the block, the mask of its rows, and
  // (in the block) its row's start and the entry used last.
  uint32_t start_[kMaxMaps] = {};
  uint32_t mask_[kMaxMaps] = {};
  uint32_t rowStart_[kMaxMaps] = {};
  uint32_t current_[kMaxMaps] = {};
};

}  // namespace nuvok
