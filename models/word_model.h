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
  // The word map is `section` (45 contexts) and, if given, `extra` as a
  // second section whose contexts follow the 45 (set by another model).
  WordModel(EngineState& engine, ModelState& modelState, MapSection section, const MapSection* extra = nullptr);
  // At bit position 0 of `bs`, the byte state of the map's bucket half:
  // updates the word state from the byte just completed and sets the 45
  // contexts.
  void setContexts(const ByteState& bs);
  // The word map's two halves of a bit (see HashedContextMap), apart or in
  // a row (with the second section's contexts): 270 inputs of its own.
  void advance() { wordMap_->advance(); }
  void addInputs(WeightMixer& mixer) { wordMap_->addInputs(mixer); }
  void advanceAndAdd(WeightMixer& mixer) { wordMap_->mix(mixer); }

  HashedContextMap& map() const { return *wordMap_; }

 private:
  EngineState& engine_;
  ModelState& modelState_;
  std::unique_ptr<HashedContextMap> wordMap_;
  // Written by the context half (cache lines of their own).
  alignas(64) uint32_t byteFollowers_[256] = {};  // last four bytes that followed each byte
  uint16_t pairFollowers_[65536] = {};  // last two bytes that followed each pair
};

}  // namespace nuvok
