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
  // Reads the word and layout fields of `modelState` for the coarse map.
  CoarseContextModel(EngineState& engine, const ModelState& modelState) : engine_(engine), modelState_(modelState) {}

  // Creates the maps (once the level is set); does nothing the second time.
  void create();
  // At bit position 0 of `bs`, the byte state of the coarse map's bucket
  // half: sets its six contexts.
  void setContexts(const ByteState& bs);
  // At bit position 0 of the engine's byte state: the direct maps' contexts,
  // from `ms` (the model state of this byte).
  void setDirectContexts(const ModelState& ms);
  // The coarse map's bucket half of a bit (see HashedContextMap).
  void advance() { coarseMap_->advance(); }
  // The input half: 36 inputs from the coarse map, then one from each
  // direct map.
  void addInputs(WeightMixer& mixer);
  // Both halves in a row.
  void advanceAndAdd(WeightMixer& mixer);
  // Every bit, all of the above on the engine's own byte state.
  void mix(WeightMixer& mixer);

  HashedContextMap& map() const { return *coarseMap_; }

 private:
  EngineState& engine_;
  const ModelState& modelState_;
  std::unique_ptr<HashedContextMap> coarseMap_;
  std::unique_ptr<DirectMapSet> directMaps_;
};

}  // namespace nuvok
