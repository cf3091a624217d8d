#pragma once
// Finds the most recent earlier place in the history where the last bytes
// occurred and predicts that the byte after them repeats, with a confidence
// that grows with the length of the match. Two mixer inputs per bit.
#include <cstdint>

#include "core/aligned_array.h"
#include "core/engine_state.h"
#include "core/weight_mixer.h"

namespace nuvok {

class MatchModel {
 public:
  // With a hash table of `entries` (a power of two).
  MatchModel(EngineState& engine, int64_t entries) : engine_(engine), matchTable_(engine.memory, entries) {}

  // Every bit, before any other model: updates the match at byte boundaries
  // and adds exactly two inputs.
  void mix(WeightMixer& mixer);

  int matchLength() const { return matchLength_; }
  int matchPointer() const { return matchPointer_; }

 private:
  EngineState& engine_;
  AlignedArray<int32_t> matchTable_;  // hash -> position that followed (0 = none)
  uint32_t matchHash_ = 0;
  int matchPointer_ = 0;  // position of the byte the match predicts
  int matchLength_ = 0;   // 0 (none) .. 2047
};

}  // namespace nuvok
