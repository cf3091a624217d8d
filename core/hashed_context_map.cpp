/*
 * Prepares a hashed context map for its per-bit loop, which lives in the header. The constructor
 * fills the constant tables all maps share, lays the sections' buckets end to end in one array,
 * and gives each context its section's first bucket and mask. It then records the addresses of
 * these arrays in the two step records the vector forms read, and sets up a ring of one step
 * joining the two halves of mix. splitSides may replace that ring before the first bit, when the
 * halves are to run apart.
 */
#include "core/hashed_context_map.h"

#include <array>
#include <stdexcept>

#include "core/mixer_kernels.h"

namespace nuvok {

void HashedContextMap::buildInputTables() {
  for (int s = 0; s < 256; ++s) {
    nextState_[0][s] = stateTable[s].nextOnZero;
    nextState_[1][s] = stateTable[s].nextOnOne;
    nextStateWide_[0][s] = nextState_[0][s];
    nextStateWide_[1][s] = nextState_[1][s];
  }
  for (int s = 0; s < 256; ++s)
    stateKind_[s] = static_cast<uint8_t>((stateTable[s].zeroCount == 0 ? 1 : 0) | (stateTable[s].oneCount == 0 ? 2 : 0));
  for (int s = 0; s < 256; ++s) {
    const int kind = stateKind_[s];
    // The factor sits in the low byte as a signed value: kind 1 gives 256 + 1 = 257, kind 2 gives
    // 512 + 255 = 767 (255 being -1), and kind 3 gives 768, its factor being 0.
    kindInputs_[s] = kind * 256 + static_cast<uint8_t>((kind & 1) - (kind >> 1));
  }
  for (int kind = 0; kind < 4; ++kind) {
    const int z = kind & 1, o = kind >> 1;
    kindFactor_[kind] = static_cast<int8_t>(z - o);
    for (int q = 0; q < 256; ++q) {
      // With q = 200, kind 1 gives (200, 55), kind 2 gives (-55, -200), and kind 3, a state that
      // has seen nothing, gives the sum of both, (145, -145). Kind 0 gives zeros.
      const int16_t pair[2] = {static_cast<int16_t>((z ? q : 0) - (o ? 255 - q : 0)),
                               static_cast<int16_t>((z ? 255 - q : 0) - (o ? q : 0))};
      std::memcpy(&lastTwoInputs_[kind][q], pair, 4);
    }
  }
  for (int r = 0; r < 256; ++r) recentHitMasks_[r] = static_cast<uint16_t>((r & 15) < 7 ? 3u << (2 * (r & 15)) : 0);
#if NUVOK_SSE2_FORMS
  for (int r = 0; r < 256; ++r) {
    const int last = r & 15, previous = r >> 4;
    for (int j = 0; j < 7; ++j) replacementKeys_[r][j] = static_cast<uint16_t>(j | (j == last || j == previous ? 0x800 : 0));
    // The eighth lane has no slot behind it. Real keys reach at most 2048 + 255 * 8 + 6 = 4094, so
    // this one never wins the signed minimum in replaceSlot.
    replacementKeys_[r][7] = 0x7FFF;
  }
#endif
  for (int p = 0; p < 4096; ++p) stretchQuarter_[p] = static_cast<int16_t>(logit(p) >> 2);
  for (int n = 0; n < 256; ++n) {
    // Run counts start at 2 and grow by 2, but restart at 1 when another byte comes. An even count
    // therefore means a single byte seen since the slot was cleared, and gets twice the weight of
    // an odd one.
    const int magnitude = log16(n + 1) << ((n & 1) ? 2 : 3);
    runInput_[2 * n] = static_cast<int16_t>(-magnitude);
    runInput_[2 * n + 1] = static_cast<int16_t>(magnitude);
  }
}

namespace {

int64_t totalBuckets(const MapSection* sections, int count) {
  int64_t n = 0;
  for (int k = 0; k < count; ++k) n += sections[k].sizeBytes / 64;
  return n;
}

int totalContexts(const MapSection* sections, int count) {
  int n = 0;
  for (int k = 0; k < count; ++k) n += sections[k].contexts;
  return n;
}

}  // namespace

// Must agree with what the constructor accounts. The two array terms include one margin each, so
// only the sections after the first add two more: three sections add 256 bytes.
int64_t HashedContextMap::accountedBytes(const MapSection* sections, int count) {
  return AlignedArray<ContextBucket, 64>::accountedBytes(totalBuckets(sections, count)) +
         2 * 64 * static_cast<int64_t>(count - 1) +
         AlignedArray<uint32_t, 64>::accountedBytes(4 * int64_t{totalContexts(sections, count)});
}

HashedContextMap::HashedContextMap(EngineState& engine, int64_t sizeBytes, int contexts)
    : HashedContextMap(engine, std::array<MapSection, 1>{{{sizeBytes, contexts}}}.data(), 1) {}

HashedContextMap::HashedContextMap(EngineState& engine, const MapSection* sections, int count)
    : engine_(engine),
      side_(&engine),
      contextLimit_(totalContexts(sections, count)),
      laneCount_((contextLimit_ + 7) & ~7),
      buckets_(engine.memory, totalBuckets(sections, count), 1),
      none_(static_cast<uint32_t>(buckets_.size()) * 64u),
      contextIndex_(static_cast<size_t>(laneCount_)),
      margins_(engine.memory, 2 * 64 * static_cast<int64_t>(count - 1)),
      // (Accounted: the four fields a step writes, per context.)
      laneBlock_(engine.memory, 4 * int64_t{contextLimit_},
                 int64_t{LaneBlock::kFields} * LaneBlock::kStride - 4 * int64_t{contextLimit_}),
      inputRows_(3 * static_cast<size_t>(laneCount_)),
      maps_(laneCount_),
      kernels_(hashedMapKernels) {
  // Built once, even when engines on several threads start together.
  static const bool inputTablesBuilt = (buildInputTables(), true);
  (void)inputTablesBuilt;
  // The lane block has a fixed size, so this test has to come before the first write to a lane.
  if (laneCount_ > LaneBlock::kMostContexts) throw std::invalid_argument("a hashed context map has at most 64 contexts");
  const LaneBlock lanes = this->lanes();
  uint32_t* const firstBuckets = lanes[LaneBlock::kFirstBucket];
  uint32_t* const bucketMasks = lanes[LaneBlock::kBucketMask];
  uint32_t first = 0;
  int i = 0;
  for (int k = 0; k < count; ++k) {
    const uint32_t buckets = static_cast<uint32_t>(sections[k].sizeBytes / 64);
    for (int j = 0; j < sections[k].contexts; ++j, ++i) {
      // Sections of 4096 and 1024 bytes have 64 and 16 buckets: the second starts at bucket 64
      // with mask 15. The mask works only because sizes are powers of two.
      firstBuckets[i] = first;
      bucketMasks[i] = buckets - 1;
      contextIndex_[i] = j;
    }
    first += buckets;
  }
  for (; i < laneCount_; ++i) {
    firstBuckets[i] = firstBuckets[i - 1];
    bucketMasks[i] = bucketMasks[i - 1];
    contextIndex_[i] = contextIndex_[i - 1] + 1;
  }
  // Every context starts pointing at slot 0 of its section's bucket 0 (the
  // slot's first byte, and its run information at byte 3); so do the spare
  // lanes past the last context, which the vector form reads but never uses.
  for (int l = 0; l < laneCount_; ++l) {
    // The first step learns at these offsets before any lookup has set them, so they must already
    // point into the array.
    const uint32_t firstSlot = offsetOf(&buckets_[firstBuckets[l]].slots[0][0]);
    lanes.at(LaneBlock::kSlot, l) = firstSlot;
    lanes.at(LaneBlock::kByteSlot, l) = firstSlot;
    lanes.at(LaneBlock::kRunInfo, l) = firstSlot + 3;
  }
  advanceStep_ = HashedMapStep{reinterpret_cast<uint8_t*>(buckets_.data()),
                               lanes,
                               nullptr,
                               nullptr,
                               maps_.table(),
                               maps_.current(),
                               runInput_,
                               stretchQuarter_,
                               kindInputs_,
                               &lastTwoInputs_[0][0],
                               noSlot(),
                               nextStateWide_[0],
                               &engine.randomSequence,
                               contextIndex_.get(),
                               0,
                               0,
                               0,
                               1,
                               0,
                               nullptr,
                               false,
                               true};
  // Copied before the ring is known: addInputsBody sets the state and run pointers of this record
  // at every step.
  inputStep_ = advanceStep_;
  // One step in flight: advance and addInputs in a row.
  ownRing_ = std::make_unique<LineArray<uint8_t>>(ringBytes());
  ring_ = ownRing_->get();
  ringStride_ = ringBytes();
  // What mixGroups keeps: the one slot of the ring and every context.
  advanceStep_.stateNow = ring_;
  advanceStep_.runNow = runsAt(ring_);
  advanceStep_.contexts = contextLimit_;
  // Comes last because it tests ownRing_ to decide whether mix may take mixGroups.
  useKernels(kernels_);
}

void HashedContextMap::splitSides(EngineState& side, uint8_t* ring, int slots, size_t stride, size_t offset) {
  side_ = &side;
  ring_ = ring + offset;
  // With 8 slots the mask is 7, so step 9 reuses slot 1. The map keeps only a plain pointer to the
  // ring, which must outlive its use here.
  slotMask_ = static_cast<uint32_t>(slots - 1);
  ringStride_ = stride;
  ownRing_.reset();
  // mixGroups works on the constructor's ring, now released, so mix must go through the two
  // halves. A later useKernels finds no own ring and leaves this false.
  groupsReady_ = false;
}

int availableHashedMapKernels(HashedMapKernels* out, int capacity) {
  int n = 0;
  // Null members make advanceBody take the scalar loop.
  if (n < capacity) out[n++] = {"scalar", nullptr, nullptr, nullptr, nullptr};
#if defined(__x86_64__)
  if (n < capacity && processorHasAvx2()) out[n++] = {"avx2", chooseSlotsAvx2, peekFillsAvx2, addInputsAvx2, addCompactInputsAvx2};
#endif
  return n;
}

HashedMapKernels hashedMapKernels = chooseKernelSet(availableHashedMapKernels);

}  // namespace nuvok
