#pragma once
// Contexts that keep only part of each recent byte (high bits, letter
// patterns, classes), and nine direct maps that learn from single earlier
// bytes and small layout features. Levels 4 and above.
#include <memory>

#include "core/direct_map.h"
#include "core/engine_state.h"
#include "core/hashed_context_map.h"
#include "core/weight_mixer.h"
#include "models/model_state.h"

namespace nuvok {

class CoarseContextModel {
 public:
  CoarseContextModel(EngineState& engine, const ModelState& modelState) : engine_(engine), modelState_(modelState) {}

  // Every bit: 36 inputs from the coarse map, then one from each direct map.
  void mix(WeightMixer& mixer);

  // At bit position 0, sets this byte's contexts ahead of mix() (which then
  // skips that step). Optional.
  void prepare();

 private:
  EngineState& engine_;
  const ModelState& modelState_;
  bool prepared_ = false;
  std::unique_ptr<HashedContextMap> coarseMap_;
  std::unique_ptr<DirectMap> directMaps_[9];
};

}  // namespace nuvok
