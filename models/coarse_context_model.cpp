#include "models/coarse_context_model.h"

namespace nuvok {

void CoarseContextModel::create() {
  if (coarseMap_) return;
  coarseMap_ = std::make_unique<HashedContextMap>(engine_, int64_t{1} << (17 + engine_.byteState.compressionLevel), 6);
  static const int sizes[9] = {65536, 65536, 65536, 65536, 65536, 65536, 4096, 16384, 2048};
  for (int i = 0; i < 9; ++i) directMaps_[i] = std::make_unique<DirectMap>(engine_, sizes[i]);
}

void CoarseContextModel::mix(WeightMixer& mixer) {
  create();
  if (engine_.byteState.bitPosition == 0) {
    setContexts(engine_.byteState);
    setDirectContexts(modelState_);
  }
  advanceAndAdd(mixer);
}

void CoarseContextModel::addInputs(WeightMixer& mixer) {
  coarseMap_->addInputs(mixer);
  for (auto& map : directMaps_) map->mix(mixer);
}

void CoarseContextModel::advanceAndAdd(WeightMixer& mixer) {
  coarseMap_->mix(mixer);
  for (auto& map : directMaps_) map->mix(mixer);
}

void CoarseContextModel::setContexts(const ByteState& bs) {
  const ModelState& ms = modelState_;
  const uint32_t L = ms.letterHistory;
  const uint32_t B4 = bs.lastFourBytes;
  const uint32_t S = ms.sentenceEndBytes;
  coarseMap_->setContext(L & 0x1FFFF);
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
  directMaps_[0]->setContext(c1);
  directMaps_[1]->setContext(static_cast<uint32_t>(bs.recentBytes[2]));
  directMaps_[2]->setContext(static_cast<uint32_t>(bs.recentBytes[3]));
  directMaps_[3]->setContext(static_cast<uint32_t>(bs.recentBytes[4]));
  directMaps_[4]->setContext(L & 0xFF);
  directMaps_[5]->setContext((c1 >> 4) + ((C & 0xC) + (L & 0xC) * 4) * 4);
  directMaps_[6]->setContext(C & 0xF);
  directMaps_[7]->setContext((C & 3) == 1 ? static_cast<uint32_t>(ms.wordsInSentence) : 0);
  directMaps_[8]->setContext(c1 == 32 ? static_cast<uint32_t>(ms.column) : 0);
}

}  // namespace nuvok
