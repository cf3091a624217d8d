#pragma once
// Short contexts (the last one to three bytes, some bits masked) and the
// distance since the last byte or byte pair appeared before, in five small
// fixed-size maps run in the compact checksum mode (the five sections of one
// map object). Levels 4 and above.
#include <memory>

#include "core/engine_state.h"
#include "core/hashed_context_map.h"
#include "core/weight_mixer.h"

namespace nuvok {

class LowOrderModel {
 public:
  // With its maps (the level table's low-order sections).
  explicit LowOrderModel(EngineState& engine);
  // At bit position 0 of `bs`, the byte state of the maps' bucket half:
  // sets this byte's 16 contexts.
  void setContexts(const ByteState& bs);
  // The maps' bucket half of a bit, in the compact checksum mode (set in
  // `bs` while they run).
  void advance(ByteState& bs);
  // Their input half: 80 inputs (16 contexts x 5).
  void addInputs(WeightMixer& mixer);
  // Both halves in a row, map by map.
  void advanceAndAdd(ByteState& bs, WeightMixer& mixer);

  HashedContextMap& map() const { return *map_; }

 private:
  EngineState& engine_;
  std::unique_ptr<HashedContextMap> map_;
  // Written by the context half (cache lines of their own).
  alignas(64) int lastSeen_[256] = {};  // bytesCoded just after each byte's last occurrence
  int pairLastSeen_[65536] = {};  // the same for each pair of consecutive bytes
};

}  // namespace nuvok
