#include "core/hashed_context_map.h"

namespace nuvok {

HashedContextMap::HashedContextMap(int64_t sizeBytes, int contexts)
    : contextLimit_(contexts),
      bucketMask_(static_cast<uint32_t>(sizeBytes / 64 - 1)),
      buckets_(sizeBytes / 64),
      slotPointer_(contexts),
      byteSlot_(contexts),
      contextHash_(contexts),
      runInfo_(contexts),
      maps_(new StateProbabilityMap[contexts]) {
  // Every context starts pointing at slot 0 of bucket 0 (the slot's first
  // byte, and its run information at byte 3).
  const uint32_t firstSlot = offsetOf(&buckets_[0].slots[0][0]);
  for (int i = 0; i < contexts; ++i) {
    slotPointer_[i] = firstSlot;
    byteSlot_[i] = firstSlot;
    runInfo_[i] = firstSlot + 3;
  }
}

uint8_t* HashedContextMap::find(uint32_t bucketIndex, uint32_t checksum) {
  ContextBucket& b = buckets_[bucketIndex];
  const int last = b.recency & 15;
  if (last < 7 && b.checksums[last] == checksum) return b.slots[last];
  const int previous = b.recency >> 4;
  int candidate = -1;
  for (int j = 0; j < 7; ++j) {
    if (b.checksums[j] == checksum) {
      b.recency = static_cast<uint8_t>(((b.recency << 4) | j) & 255);
      return b.slots[j];
    }
    if (j != last && j != previous && (candidate < 0 || b.slots[j][0] < b.slots[candidate][0])) candidate = j;
  }
  b.recency = static_cast<uint8_t>(0xF0 | candidate);
  b.checksums[candidate] = static_cast<uint16_t>(checksum);
  for (int k = 0; k < 7; ++k) b.slots[candidate][k] = 0;
  return b.slots[candidate];
}

int HashedContextMap::mix(WeightMixer& mixer) {
  ByteState& bs = byteState;
  const int bitPosition = bs.bitPosition;
  const int partialByte = bs.partialByte;
  const int bit = bs.currentBit;
  const bool indexed = bs.checksumIndexBits != 0;
  int known = 0;
  for (int i = 0; i < contextsSet_; ++i) {
    if (slotPointer_[i] != kNone) {
      uint8_t* s = at(slotPointer_[i]);
      *s = static_cast<uint8_t>(advanceState(*s, bit));
    }

    if (bitPosition >= 2 && at(runInfo_[i])[0] == 0) {
      slotPointer_[i] = kNone;
    } else if (bitPosition == 1 || bitPosition == 3 || bitPosition == 6) {
      slotPointer_[i] = byteSlot_[i] + 1 + static_cast<uint32_t>(partialByte & 1);
    } else if (bitPosition == 4 || bitPosition == 7) {
      slotPointer_[i] = byteSlot_[i] + 3 + static_cast<uint32_t>(partialByte & 3);
    } else {
      const uint32_t checksum = checksumOf(i);
      uint8_t* slot = find((contextHash_[i] + static_cast<uint32_t>(partialByte)) & bucketMask_, checksum);
      byteSlot_[i] = slotPointer_[i] = offsetOf(slot);
      if (bitPosition == 0) {
        // A context met once before: give bits 2-7 of the byte that followed
        // it the histories they would have had (those groups were never
        // looked up while the context was new).
        if (slot[3] == 2) {
          const uint32_t c = slot[4] + 256u;
          uint8_t* p = find((contextHash_[i] + (c >> 6)) & bucketMask_, checksum);
          p[0] = static_cast<uint8_t>(1 + ((c >> 5) & 1));
          p[p[0]] = static_cast<uint8_t>(1 + ((c >> 4) & 1));
          p[3 + ((c >> 4) & 3)] = static_cast<uint8_t>(1 + ((c >> 3) & 1));
          p = find((contextHash_[i] + (c >> 3)) & bucketMask_, checksum);
          p[0] = static_cast<uint8_t>(1 + ((c >> 2) & 1));
          p[p[0]] = static_cast<uint8_t>(1 + ((c >> 1) & 1));
          p[3 + ((c >> 1) & 3)] = static_cast<uint8_t>(1 + (c & 1));
          slot[6] = 0;
        }
        // Run information of the previous byte's slot in this context.
        uint8_t* run = at(runInfo_[i]);
        const int b = bs.recentBytes[1];
        if (run[0] == 0) {
          run[0] = 2;
          run[1] = static_cast<uint8_t>(b);
        } else if (run[1] != b) {
          run[0] = 1;
          run[1] = static_cast<uint8_t>(b);
        } else if (run[0] < 254) {
          run[0] += 2;
        }
        runInfo_[i] = byteSlot_[i] + 3;
      }
    }

    // Run input: the last byte seen in this context, while it agrees with
    // the bits of the current byte so far.
    const uint8_t* run = at(runInfo_[i]);
    const int n = run[0];
    const int v = run[1];
    if (((v + 256) >> (8 - bitPosition)) == partialByte) {
      const int magnitude = log16(n + 1) << ((n & 1) ? 2 : 3);
      mixer.addInput(((v >> (7 - bitPosition)) & 1) ? magnitude : -magnitude);
    } else {
      mixer.addInput(0);
    }

    const int s = slotPointer_[i] != kNone ? *at(slotPointer_[i]) : 0;
    const int p = maps_[i].mix(s);
    const int q = p >> 4;
    const int z = stateTable[s].zeroCount == 0 ? 1 : 0;
    const int o = stateTable[s].oneCount == 0 ? 1 : 0;
    const int st = logit(p) >> 2;
    mixer.addInput(st);
    if (indexed) mixer.addInput(2 * q - 255);
    mixer.addInput(st * (z - o));
    mixer.addInput((z ? q : 0) - (o ? 255 - q : 0));
    mixer.addInput((z ? 255 - q : 0) - (o ? q : 0));
    if (s != 0) ++known;
  }
  if (bitPosition == 7) contextsSet_ = 0;
  return known;
}

}  // namespace nuvok
