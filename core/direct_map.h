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
  DirectMapSet(EngineState& engine, std::initializer_list<int> sizes)
      : DirectMapSet(engine, sizes.begin(), static_cast<int>(sizes.size())) {}
  DirectMapSet(EngineState& engine, const int* sizes, int count) : bs_(engine.byteState) {
    uint32_t total = 0;
    for (int i = 0; i < count; ++i) {
      start_[i] = total;
      mask_[i] = static_cast<uint32_t>(sizes[i] - 256);
      total += static_cast<uint32_t>(sizes[i]);
    }
    count_ = count;
    table_.create(engine.memory, total);
    const uint32_t first = total < 64 ? total : 64;
    for (uint32_t i = 0; i < first; ++i) table_[i] = 32768;
    repeatPrefix(table_.data(), first, total);
    for (int i = 0; i < count_; ++i) current_[i] = rowStart_[i] = table_.data() + start_[i];
  }

  // The bytes such a set adds to its engine's memory account.
  static int64_t accountedBytes(const int* sizes, int count) {
    int64_t total = 0;
    for (int i = 0; i < count; ++i) total += sizes[i];
    return AlignedArray<uint16_t>::accountedBytes(total);
  }

  // Chooses map i's row of 256 entries for this byte; only the low bits of
  // v that fit its table are used.
  // Bits 0 to 5 read its entries 1 to 63: their lines start loading.
  void setContext(int i, uint32_t v) {
    uint16_t* const row = table_.data() + start_[i] + ((v << 8) & mask_[i]);
    rowStart_[i] = row;
    prefetchFirstEntries(row);
  }

  // Every bit, for each map: learns currentBit at the entry used last, then
  // adds the stretched probability of the entry for the coming bit (x 1/4)
  // as input i. The maps are taken from the last to the first, by a jump
  // into a straight run of steps (no test per map); as each has its own
  // table, the order changes nothing.
  void mix(WeightMixer& mixer) {
    static_assert(kMaxMaps == 16, "one case per map below");
    const int target = (bs_.currentBit << 16) + 256;
    const uint32_t partial = static_cast<uint32_t>(bs_.partialByte);
    int16_t* const in = mixer.inputEnd();
    const auto step = [&](int i) {
      uint16_t* const last = current_[i];
      const int p = *last;
      *last = static_cast<uint16_t>(p + ((target - p) >> 9));
      uint16_t* const next = rowStart_[i] + partial;
      current_[i] = next;
      const uint32_t q = *next;
      in[i] = static_cast<int16_t>(logit(static_cast<int>(q >> 4)) >> 2);
    };
    switch (count_) {
      case 16: step(15); [[fallthrough]];
      case 15: step(14); [[fallthrough]];
      case 14: step(13); [[fallthrough]];
      case 13: step(12); [[fallthrough]];
      case 12: step(11); [[fallthrough]];
      case 11: step(10); [[fallthrough]];
      case 10: step(9); [[fallthrough]];
      case 9: step(8); [[fallthrough]];
      case 8: step(7); [[fallthrough]];
      case 7: step(6); [[fallthrough]];
      case 6: step(5); [[fallthrough]];
      case 5: step(4); [[fallthrough]];
      case 4: step(3); [[fallthrough]];
      case 3: step(2); [[fallthrough]];
      case 2: step(1); [[fallthrough]];
      case 1: step(0); [[fallthrough]];
      default: break;
    }
    mixer.inputsAdded(count_);
    // From bit 5 on the entries of bits 6 and 7 are known to lie in
    // 2 partial + {0, 1} and 4 partial + {0 .. 3}: fetch both.
    if (bs_.bitPosition == 5)
      for (int i = 0; i < count_; ++i) {
        __builtin_prefetch(rowStart_[i] + 2 * partial, 1, 3);
        __builtin_prefetch(rowStart_[i] + 4 * partial, 1, 3);
      }
  }

  // A hint: starts loading the lines of a row's entries 1 to 63 (126 bytes:
  // three lines at most).
  [[gnu::always_inline]] static void prefetchFirstEntries(const uint16_t* row) {
    __builtin_prefetch(row + 1, 1, 3);
    __builtin_prefetch(row + 32, 1, 3);
    __builtin_prefetch(row + 63, 1, 3);
  }

  // Map i's row (within its own table) and its entry at index e.
  uint32_t row(int i) const { return static_cast<uint32_t>(rowStart_[i] - (table_.data() + start_[i])); }
  int entry(int i, uint32_t e) const { return table_[start_[i] + e]; }

 private:
  const ByteState& bs_;
  AlignedArray<uint16_t> table_;
  int count_ = 0;
  // Per map: where its table starts in the block and the mask of its rows;
  // its row's first entry and the entry used last.
  uint32_t start_[kMaxMaps] = {};
  uint32_t mask_[kMaxMaps] = {};
  uint16_t* rowStart_[kMaxMaps] = {};
  uint16_t* current_[kMaxMaps] = {};
};

}  // namespace nuvok
