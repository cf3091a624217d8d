#pragma once
// Short contexts (the last one to three bytes, some bits masked) and the
// distance since the last byte or byte pair appeared before, in five small
// fixed-size maps run in the compact checksum mode. Levels 4 and above.
#include <memory>

#include "core/engine_state.h"
#include "core/hashed_context_map.h"
#include "core/weight_mixer.h"

namespace nuvok {

class LowOrderModel {
 public:
  explicit LowOrderModel(EngineState& engine) : engine_(engine) {}

  // Every bit: 80 inputs (16 contexts x 5).
  void mix(WeightMixer& mixer);

  // At bit position 0, sets this byte's contexts ahead of mix() (which then
  // skips that step). Optional.
  void prepare();

 private:
  EngineState& engine_;
  bool prepared_ = false;
  std::unique_ptr<HashedContextMap> maps_[5];
  int lastSeen_[256] = {};        // bytesCoded just after each byte's last occurrence
  int pairLastSeen_[65536] = {};  // the same for each pair of consecutive bytes
};

}  // namespace nuvok
