#include "models/low_order_model.h"

#include "core/tables.h"

namespace nuvok {

void LowOrderModel::create() {
  if (maps_[0]) return;
  static const int sizes[kMaps] = {8192, 16384, 65536, 32768, 131072};
  static const int contexts[kMaps] = {2, 4, 3, 4, 3};
  for (int i = 0; i < kMaps; ++i) maps_[i] = std::make_unique<HashedContextMap>(engine_, sizes[i], contexts[i]);
}

void LowOrderModel::mix(WeightMixer& mixer) {
  ByteState& bs = engine_.byteState;
  create();
  if (bs.bitPosition == 0) setContexts(bs);
  advanceAndAdd(bs, mixer);
}

void LowOrderModel::advanceAndAdd(ByteState& bs, WeightMixer& mixer) {
  bs.checksumIndexBits = 0;
  for (auto& map : maps_) map->mix(mixer);
  bs.checksumIndexBits = 3;
}

void LowOrderModel::advance(ByteState& bs) {
  bs.checksumIndexBits = 0;
  for (auto& map : maps_) map->advance();
  bs.checksumIndexBits = 3;
}

void LowOrderModel::addInputs(WeightMixer& mixer) {
  for (auto& map : maps_) map->addInputs(mixer);
}

void LowOrderModel::setContexts(const ByteState& bs) {
  const uint32_t c1 = static_cast<uint32_t>(bs.recentBytes[1]);
  const uint32_t u = static_cast<uint32_t>(bs.recentBytes[2]) * 256 + c1;
  const uint32_t B4 = bs.lastFourBytes;
  uint32_t d = bs.bytesCoded - static_cast<uint32_t>(lastSeen_[c1]);
  if (d > 255) d = 255;
  const uint32_t g = bs.bytesCoded - static_cast<uint32_t>(pairLastSeen_[u]);
  uint32_t e;
  if (g < 65536)
    e = static_cast<uint32_t>(log16(static_cast<int>(g)));
  else if (g < (1u << 24))
    e = static_cast<uint32_t>(log16(static_cast<int>(g >> 8))) + 128;
  else
    e = static_cast<uint32_t>(log16(static_cast<int>(g >> 16))) + 256;

  maps_[0]->setContext((d / 4) | (c1 << 8));
  maps_[0]->setContext((e >> 2) | (u << 9));
  maps_[1]->setContext(u);
  maps_[1]->setContext((u & 0xF0FF) << 8);
  maps_[1]->setContext(c1 << 16);
  maps_[1]->setContext(0x2000 + (bs.bytesCoded & 3));
  maps_[2]->setContext(u & 0xF0FF);
  maps_[2]->setContext(c1 << 8);
  maps_[2]->setContext(u << 16);
  maps_[3]->setContext(c1);
  maps_[3]->setContext(u << 8);
  maps_[3]->setContext(bs.markedClassHistory & 0xFFFF);
  maps_[3]->setContext((B4 & 0xFFFFFF) << 3);
  maps_[4]->setContext(u << 3);
  maps_[4]->setContext(c1 << 19);
  maps_[4]->setContext(B4 & 0xFFFFFF);

  lastSeen_[c1] = static_cast<int>(bs.bytesCoded);
  pairLastSeen_[u] = static_cast<int>(bs.bytesCoded);
}

}  // namespace nuvok
