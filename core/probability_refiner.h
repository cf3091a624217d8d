#pragma once
// Interpolating secondary estimator: per context, 33 fine probabilities at
// the stretched points -2048..2048 (step 128). Each call learns the bit just
// coded at the pair used last time, then interpolates the pair for the input.
#include <cstddef>
#include <cstdint>

#include "core/aligned_array.h"
#include "core/engine_state.h"
#include "core/tables.h"

namespace nuvok {

class ProbabilityRefiner {
 public:
  ProbabilityRefiner(EngineState& engine, int contexts)
      : bs_(engine.byteState), entries_(engine.memory, static_cast<int64_t>(contexts) * 33) {
    // Every context starts with the same row: it is computed once, then the
    // rows filled so far are copied after themselves until all are.
    if (contexts <= 0) return;
    uint16_t* e = entries_.data();
    for (int j = 0; j < 33; ++j) e[j] = static_cast<uint16_t>(logistic((j - 16) * 128) * 16);
    repeatPrefix(e, 33, static_cast<int64_t>(contexts) * 33);
  }

  // The bytes a refiner of `contexts` contexts adds to its engine's memory
  // account.
  static int64_t accountedBytes(int contexts) { return AlignedArray<uint16_t>::accountedBytes(int64_t{contexts} * 33); }

  // s: stretched input (-2047..2047); cx: context number; rate: learning
  // shift. Returns the refined probability (x 4096). Called once per bit.
  int refine(int s, int cx, int rate) { return refine(s, row(cx), rate, target(bs_.currentBit, rate)); }

  // The value an entry learns towards at `rate` after `bit`.
  static int target(int bit, int rate) { return (bit << 16) + (bit << rate) - 2 * bit; }

  // The 33 entries of context cx.
  uint16_t* row(int cx) const { return entries_.data() + static_cast<uint32_t>(cx) * size_t{33}; }

  // refine() on the row of the context, with the target of the bit just
  // coded at this rate given: learn(), then predict().
  [[gnu::always_inline]] int refine(int s, uint16_t* row, int rate, int g) {
    learn(rate, g);
    return predict(s, row);
  }

  // The bit just coded, learnt at the pair used last.
  [[gnu::always_inline]] void learn(int rate, int g) {
    uint16_t* e = pair_;
    const int e0 = e[0], e1 = e[1];
    e[0] = static_cast<uint16_t>(e0 + ((g - e0) >> rate));
    e[1] = static_cast<uint16_t>(e1 + ((g - e1) >> rate));
  }

  // The interpolation for s on a row (its pair is the one used last from
  // now on).
  [[gnu::always_inline]] int predict(int s, uint16_t* row) {
    // s + 2048 is not negative: as unsigned it needs no sign extension.
    uint16_t* e = row + (static_cast<uint32_t>(s + 2048) >> 7);
    pair_ = e;
    // e[0] (128 - w) + e[1] w, with one product.
    const int w = s & 127;
    return ((e[0] << 7) + (e[1] - e[0]) * w) >> 11;
  }

  // The pair of entries the next learn() changes.
  uint16_t* lastPair() const { return pair_; }

  // A hint: starts loading a row (33 entries, 66 bytes from an even address:
  // two lines, those of its first and last byte). (Always inlined, as the
  // hints of the other tables.)
  [[gnu::always_inline]] static void prefetchRow(const uint16_t* row) {
    const char* r = reinterpret_cast<const char*>(row);
    __builtin_prefetch(r, 1, 3);
    __builtin_prefetch(r + 65, 1, 3);
  }

  int entry(int i) const { return entries_[i]; }

 private:
  const ByteState& bs_;
  AlignedArray<uint16_t> entries_;
  // The pair of entries used last (at first, context 0's first pair).
  uint16_t* pair_ = entries_.data();
};

}  // namespace nuvok
