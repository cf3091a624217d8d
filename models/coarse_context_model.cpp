/*
 * Feeds the predictor contexts that drop the low bits of recent bytes, so that similar histories
 * share what was learned. setContexts fills a hashed map owned elsewhere, from the byte state
 * passed in; setDirectContexts fills the maps owned here, from the engine's byte state, and
 * addInputs mixes only those.
 */
#include "models/coarse_context_model.h"

#include "core/level_parameters.h"

namespace nuvok {

CoarseContextModel::CoarseContextModel(EngineState& engine, const ModelState& modelState, HashedContextMap& map)
    : engine_(engine),
      modelState_(modelState),
      coarseMap_(&map),
      directMaps_(std::make_unique<DirectMapSet>(engine, kCoarseDirectMapSizes, kCoarseDirectMapCount)) {}

void CoarseContextModel::addInputs(WeightMixer& mixer) { directMaps_->mix(mixer); }

void CoarseContextModel::setContexts(const ByteState& bs) {
  const ModelState& ms = modelState_;
  const uint32_t L = ms.letterHistory;
  const uint32_t B4 = bs.lastFourBytes;
  const uint32_t S = ms.sentenceEndBytes;
  coarseMap_->setContext(L & 0x1FFFF);
  // The mask clears low bits and the small addend uses them: 0x31323334 gives 0x30303031. Contexts
  // whose masked values agree thus still differ.
  coarseMap_->setContext((B4 & 0xF0F0F0F0u) + 1);
  coarseMap_->setContext((S & 0xF8F8F8) + 2);
  coarseMap_->setContext((S & 0xF8F8F8F8u) + 3);
  coarseMap_->setContext((S & 0xE0E0E0) + 4);
  coarseMap_->setContext((B4 & 0xF0F0FF) + 6);
}

void CoarseContextModel::setDirectContexts(const ModelState& ms) {
  const ByteState& bs = engine_.byteState;
  const uint32_t c1 = static_cast<uint32_t>(bs.recentBytes[1]);
  const uint32_t C = bs.classHistory;
  const uint32_t L = ms.letterHistory;
  DirectMapSet& maps = *directMaps_;
  maps.setContext(0, c1);
  maps.setContext(1, static_cast<uint32_t>(bs.recentBytes[2]));
  maps.setContext(2, static_cast<uint32_t>(bs.recentBytes[3]));
  maps.setContext(3, static_cast<uint32_t>(bs.recentBytes[4]));
  maps.setContext(4, L & 0xFF);
  // Packs three fields into 8 bits: c1 = 0x61, C & 0xC = 8 and L & 0xC = 4 give 6 + 32 + 64 = 102.
  maps.setContext(5, (c1 >> 4) + ((C & 0xC) + (L & 0xC) * 4) * 4);
  maps.setContext(6, C & 0xF);
  maps.setContext(7, (C & 3) == 1 ? static_cast<uint32_t>(ms.wordsInSentence) : 0);
  maps.setContext(8, c1 == 32 ? static_cast<uint32_t>(ms.column) : 0);
}

}  // namespace nuvok
