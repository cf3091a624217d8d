/*
 * Follows one earlier occurrence of the current bytes and turns the byte after it into two inputs
 * per bit. At a byte boundary mix extends the match or looks up a new one; at every bit it drops a
 * match that conflicts with the bits known so far.
 */
#include "models/match_model.h"

#include "core/tables.h"

namespace nuvok {

void MatchModel::mix(WeightMixer& mixer) {
  const ByteState& bs = engine_.byteState;
  const uint32_t tableMask = static_cast<uint32_t>(matchTable_.size() - 1);

  if (bs.bitPosition == 0) {
    // 7096 is 8 x 887, so older bytes shift out of the mask: with 2^21 entries the last seven
    // bytes decide the slot.
    matchHash_ = (matchHash_ * 7096u + static_cast<uint32_t>(bs.recentBytes[1]) + 1) & tableMask;
    if (matchLength_ > 0) {
      ++matchLength_;
      ++matchPointer_;
    } else {
      matchPointer_ = matchTable_[matchHash_];
      if (matchPointer_ != 0 && bs.bytesCoded - static_cast<uint32_t>(matchPointer_) <= bs.historyMask) {
        int k = 0;
        while (k < 2047 && bs.historyByte(bs.bytesCoded - 1 - k) ==
                               bs.historyByte(static_cast<uint32_t>(matchPointer_) - 1 - k))
          ++k;
        matchLength_ = k;
      }
    }
    // Stored after the lookup, which would otherwise find the current position itself.
    matchTable_[matchHash_] = static_cast<int32_t>(bs.bytesCoded);
  } else if (bs.bitPosition == 7) {
    // The byte's first seven bits leave two places for the next table
    // entry, side by side: fetch them while this bit is coded.
    const uint32_t next = matchHash_ * 7096u + 1 + ((static_cast<uint32_t>(bs.partialByte) & 127) << 1);
    __builtin_prefetch(&matchTable_[next & tableMask], 1, 3);
  }

  if (matchLength_ > 2047) matchLength_ = 2047;
  if (matchLength_ == 0) {
    mixer.addInput(0);
    mixer.addInput(0);
    return;
  }
  const uint32_t pointer = static_cast<uint32_t>(matchPointer_);
  const int v = bs.historyByte(pointer);
  // The first test catches a miss in the previous byte's last bit. For v = 101 at position 3, (101
  // + 256) >> 5 is 11: a leading 1, then the bits 011.
  if (bs.historyByte(pointer - 1) != bs.recentBytes[1] || ((v + 256) >> (8 - bs.bitPosition)) != bs.partialByte) {
    matchLength_ = 0;
    mixer.addInput(0);
    mixer.addInput(0);
    return;
  }
  const int sign = ((v >> (7 - bs.bitPosition)) & 1) ? 1 : -1;
  mixer.addInput(sign * log16(matchLength_) * 7);
  mixer.addInput(sign * (matchLength_ < 32 ? matchLength_ : 32) * 64);
}

}  // namespace nuvok
