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
  // The coarse contexts go to `map`, whose last section holds them (the
  // level table's coarse section) and whose contexts before it are set
  // first; the direct maps are the level table's.
  CoarseContextModel(EngineState& engine, const ModelState& modelState, HashedContextMap& map);
  // At bit position 0 of `bs`, the byte state of the map's bucket half:
  // sets the six coarse contexts (their inputs come with the map's).
  void setContexts(const ByteState& bs);
  // At bit position 0 of the engine's byte state: the direct maps' contexts,
  // from `ms` (the model state of this byte).
  void setDirectContexts(const ModelState& ms);
  // Every bit, after the map's inputs: one input from each direct map.
  void addInputs(WeightMixer& mixer);

 private:
  EngineState& engine_;
  const ModelState& modelState_;
  HashedContextMap* coarseMap_;  // another model's
  std::unique_ptr<DirectMapSet> directMaps_;
};

}  // namespace nuvok
