#pragma once
// For a long context, only the last byte that followed it and how many times
// in a row it did; predicts each bit of that byte with a strength growing
// with the count. Four bytes per context, one lookup per byte.
#include <cstdint>

#include "core/aligned_array.h"
#include "core/engine_state.h"
#include "core/tables.h"
#include "core/weight_mixer.h"

namespace nuvok {

struct RunElement {
  uint16_t checksum;
  uint8_t count;  // 0 = empty
  uint8_t last;   // the byte that followed
};
static_assert(sizeof(RunElement) == 4);

class RunMap {
 public:
  // n elements, a power of two. A search window may run 6 elements past the
  // end, so 6 spare (unaccounted) elements follow.
  RunMap(EngineState& engine, int64_t n)
      : bs_(engine.byteState), storage_(engine.memory, n * 4, 24), elementMask_(static_cast<uint32_t>(n - 1)) {
    current_ = lookup(0);
  }
  // The bytes a map of n elements adds to its engine's memory account.
  static int64_t accountedBytes(int64_t n) { return AlignedArray<uint8_t, 64>::accountedBytes(n * 4); }

  // The element for context hash h, found or inserted, moved to the front of
  // its window of 7 (most recently used first).
  RunElement* lookup(uint32_t h) {
    RunElement* e = elements();
    const uint32_t checksum = (h >> 16) ^ (h & 0xFFFF);
    const uint32_t start = (h * 7u) & elementMask_;
    int j = 0;
    for (; j < 7; ++j) {
      RunElement& x = e[start + j];
      if (x.count == 0) {
        x.checksum = static_cast<uint16_t>(checksum);
        break;
      }
      if (x.checksum == checksum) break;
    }
    if (j == 0) return &e[start];
    RunElement value;
    if (j == 7) {
      j = e[start + 6].count > e[start + 5].count ? 5 : 6;
      value = {static_cast<uint16_t>(checksum), 0, 0};
    } else {
      value = e[start + j];
    }
    for (int k = j; k > 0; --k) e[start + k] = e[start + k - 1];
    e[start] = value;
    return &e[start];
  }

  // Byte b followed the current element's context.
  void update(int b) {
    RunElement& x = *current_;
    if (x.count == 0 || x.last != b) {
      x.count = 1;
      x.last = static_cast<uint8_t>(b);
    } else if (x.count < 255) {
      ++x.count;
    }
  }

  void setCurrent(uint32_t h) { current_ = lookup(h); }
  // Starts loading the window that lookup(h) reads.
  void prefetch(uint32_t h) const {
    const RunElement* e = elements() + ((h * 7u) & elementMask_);
    __builtin_prefetch(e, 1, 3);
    __builtin_prefetch(e + 6, 1, 3);
  }
  const RunElement& current() const { return *current_; }

  // Every bit: one input from the current element.
  void addInput(WeightMixer& mixer) const { mixer.addInput(input()); }

  // That input: with the bits of the current byte so far those of the last
  // byte, the next bit of it with a strength growing with the count, else 0.
  int input() const { return inputAt(bs_.bitPosition, bs_.partialByte); }
  // The same for the byte state's bit position and current byte given.
  int inputAt(int bitPosition, int partialByte) const {
    const RunElement& x = *current_;
    const int v = x.last;
    const int shift = 8 - bitPosition;
    if ((v + 256) >> shift != partialByte) return 0;
    const int magnitude = log16(x.count + 1) * 16;
    return ((v >> (shift - 1)) & 1) ? magnitude : -magnitude;
  }

  RunElement* elements() const { return reinterpret_cast<RunElement*>(storage_.data()); }

 private:
  const ByteState& bs_;
  AlignedArray<uint8_t, 64> storage_;
  uint32_t elementMask_;
  RunElement* current_;
};

}  // namespace nuvok
