#pragma once
// 45 contexts about words and text layout: hashes of the current and previous
// words, sparse byte combinations, column and the byte above, densities of
// spaces and letters, class patterns, and the bytes that followed earlier
// occurrences of the last byte or byte pair. Levels 4 and above.
#include <cstdint>
#include <memory>

#include "core/engine_state.h"
#include "core/hashed_context_map.h"
#include "core/weight_mixer.h"
#include "models/model_state.h"

namespace nuvok {

class WordModel {
 public:
  // Keeps the word and layout fields of `modelState` (their only writer).
  WordModel(EngineState& engine, ModelState& modelState) : engine_(engine), modelState_(modelState) {}

  // Every bit: at bit position 0 updates the word state and sets the 45
  // contexts; then the word map adds its 270 inputs.
  void mix(WeightMixer& mixer);

  // At bit position 0, the same byte step as mix() would do first (update the
  // word state, set the contexts), done earlier so that the map's bucket
  // loads overlap the other models' work; mix() then skips it. Optional.
  void prepare();

 private:
  EngineState& engine_;
  ModelState& modelState_;
  void updateAndSetContexts();
  bool prepared_ = false;

  std::unique_ptr<HashedContextMap> wordMap_;
  uint32_t byteFollowers_[256] = {};    // last four bytes that followed each byte
  uint16_t pairFollowers_[65536] = {};  // last two bytes that followed each pair
};

}  // namespace nuvok
