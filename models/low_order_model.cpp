/*
 * Predicts from very short contexts: at each byte boundary setContexts hands one hashed map 16
 * values made from the last one to three bytes, recency distances, position and class history.
 * Each bit then runs either advance followed by addInputs, or advanceAndAdd for both together.
 */
#include "models/low_order_model.h"

#include "core/level_parameters.h"
#include "core/tables.h"

namespace nuvok {

LowOrderModel::LowOrderModel(EngineState& engine)
    : engine_(engine), map_(std::make_unique<HashedContextMap>(engine, kLowOrderSections, kLowOrderSectionCount)) {
  map_->skipKnownCount();
}

void LowOrderModel::advanceAndAdd(ByteState& bs, WeightMixer& mixer) {
  // Put back to 3 once the map is done, since bs lives on after this call.
  bs.checksumIndexBits = 0;
  map_->mix(mixer);
  bs.checksumIndexBits = 3;
}

void LowOrderModel::advance(ByteState& bs) {
  bs.checksumIndexBits = 0;
  map_->advance();
  bs.checksumIndexBits = 3;
}

void LowOrderModel::addInputs(WeightMixer& mixer) {
  map_->addInputs(mixer);
}

void LowOrderModel::setContexts(const ByteState& bs) {
  const uint32_t c1 = static_cast<uint32_t>(bs.recentBytes[1]);
  const uint32_t u = static_cast<uint32_t>(bs.recentBytes[2]) * 256 + c1;
  const uint32_t B4 = bs.lastFourBytes;
  uint32_t d = bs.bytesCoded - static_cast<uint32_t>(lastSeen_[c1]);
  if (d > 255) d = 255;
  const uint32_t g = bs.bytesCoded - static_cast<uint32_t>(pairLastSeen_[u]);
  uint32_t e;
  // The shift of a large gap is made up for in the sum: g = 65536 gives log16(256) + 128, and g =
  // 1 << 24 gives log16(256) + 256.
  if (g < 65536)
    e = static_cast<uint32_t>(log16(static_cast<int>(g)));
  else if (g < (1u << 24))
    e = static_cast<uint32_t>(log16(static_cast<int>(g >> 8))) + 128;
  else
    e = static_cast<uint32_t>(log16(static_cast<int>(g >> 16))) + 256;

  map_->setContext((d / 4) | (c1 << 8));
  map_->setContext((e >> 2) | (u << 9));
  map_->setContext(u);
  map_->setContext((u & 0xF0FF) << 8);
  map_->setContext(c1 << 16);
  map_->setContext(0x2000 + (bs.bytesCoded & 3));
  map_->setContext(u & 0xF0FF);
  map_->setContext(c1 << 8);
  map_->setContext(u << 16);
  map_->setContext(c1);
  map_->setContext(u << 8);
  map_->setContext(bs.markedClassHistory & 0xFFFF);
  map_->setContext((B4 & 0xFFFFFF) << 3);
  map_->setContext(u << 3);
  map_->setContext(c1 << 19);
  map_->setContext(B4 & 0xFFFFFF);

  // Stored only after both distances are read; stored earlier, d and g would always be 0.
  lastSeen_[c1] = static_cast<int>(bs.bytesCoded);
  pairLastSeen_[u] = static_cast<int>(bs.bytesCoded);
}

}  // namespace nuvok
