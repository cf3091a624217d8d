#pragma once
// Hashed context map: for every context value met, the bit-history states of
// the bits that followed it, kept in 64-byte buckets of seven 7-byte slots
// with 16-bit checksums; plus, per context, the last byte seen there and how
// often it repeated. Each bit it turns every context's state into mixer
// inputs (6 per context, 5 in the compact checksum mode).
#include <cstdint>
#include <memory>

#include "core/aligned_array.h"
#include "core/byte_state.h"
#include "core/state_probability_map.h"
#include "core/state_table.h"
#include "core/tables.h"
#include "core/weight_mixer.h"

namespace nuvok {

// One cache line. A slot covers a group of bit positions (0-1, 2-4, 5-7) of
// one byte in one context: byte 0 the first bit's state (also the slot's
// priority; 0 = empty), bytes 1-2 the second bit's, bytes 3-6 the third's.
// In a slot of the first group, byte 3 is the run count, byte 4 the last byte.
struct alignas(64) ContextBucket {
  uint16_t checksums[7];
  // Low nibble: slot used most recently; high nibble: the one before (15 = none).
  uint8_t recency;
  uint8_t slots[7][7];
};
static_assert(sizeof(ContextBucket) == 64);

class HashedContextMap {
 public:
  // sizeBytes: a power of two, at least 64; contexts: contexts per byte.
  HashedContextMap(int64_t sizeBytes, int contexts);

  // Sets the next context of this byte (only at bit position 0, exactly
  // `contexts` times per byte, always in the same order, before mix).
  void setContext(uint32_t v) {
    const int i = contextsSet_++;
    contextHash_[i] = spreadContext(v, i);
  }

  // Every bit: learns, chooses each context's state for the coming bit and
  // adds its inputs. Returns the number of contexts whose state is not 0.
  int mix(WeightMixer& mixer);

  // The slot of `bucket` holding `checksum`, inserted (cleared) if absent.
  uint8_t* find(uint32_t bucket, uint32_t checksum);

  int contextsSet() const { return contextsSet_; }
  uint32_t contextHash(int i) const { return contextHash_[i]; }
  uint32_t checksumOf(int i) const {
    uint32_t x = contextHash_[i] >> 16;
    const int k = byteState.checksumIndexBits;
    x = (x >> k) << k;
    if (k != 0) x += static_cast<uint32_t>(i);
    return x & 0xFFFF;
  }
  ContextBucket& bucket(uint32_t i) const { return buckets_[i]; }
  uint32_t bucketMask() const { return bucketMask_; }

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  uint8_t* at(uint32_t offset) const { return reinterpret_cast<uint8_t*>(buckets_.data()) + offset; }
  uint32_t offsetOf(const uint8_t* p) const {
    return static_cast<uint32_t>(p - reinterpret_cast<const uint8_t*>(buckets_.data()));
  }

  int contextLimit_;
  uint32_t bucketMask_;
  AlignedArray<ContextBucket, 64> buckets_;
  // Per context, as byte offsets into the bucket array (4 bytes each):
  AlignedArray<uint32_t> slotPointer_;  // state byte for the current bit, or kNone
  AlignedArray<uint32_t> byteSlot_;     // slot found at the last lookup
  AlignedArray<uint32_t> contextHash_;  // spread context values of this byte
  AlignedArray<uint32_t> runInfo_;      // run count and last byte of the byte slot
  std::unique_ptr<StateProbabilityMap[]> maps_;
  int contextsSet_ = 0;
};

}  // namespace nuvok
