#pragma once
// Hashed context map: for every context value met, the bit-history states of
// the bits that followed it, kept in 64-byte buckets of seven 7-byte slots
// with 16-bit checksums; plus, per context, the last byte seen there and how
// often it repeated. Each bit it turns every context's state into mixer
// inputs (6 per context, 5 in the compact checksum mode). Several small maps
// may share one object as sections: each section keeps its own buckets and
// numbers its contexts from 0, exactly as a map of its own would, while the
// per-bit loop runs over all their contexts at once.
#include <cstdint>
#include <cstring>
#include <memory>
#include "core/aligned_array.h"
#include "core/engine_state.h"
#include "core/mixer_kernels.h"
#include "core/state_probability_map.h"
#include "core/state_table.h"
#include "core/tables.h"
#include "core/weight_mixer.h"

#if NUVOK_SSE2_FORMS
#include <emmintrin.h>
#endif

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

// Every per-context field of a map, one array per field (so that vector code
// loads eight contexts' field at once), the arrays a fixed number of entries
// apart in one block: a scalar loop reaches them all through one pointer and
// the context's number. A map has at most 64 contexts. (The arrays lie 288
// bytes apart, a multiple of 32 for the vector loads: at 256 bytes apart the
// same runs took 9 % longer on the benchmark machine, for the same work.)
struct LaneBlock {
  static constexpr int kStride = 72;
  static constexpr int kMostContexts = 64;
  enum Field {
    kSlot,          // state byte for the current bit, or the map's spare byte
    kByteSlot,      // slot found at the last lookup
    kRunInfo,       // run count and last byte of the byte slot
    kHash,          // spread context value of this byte
    kChecksum,      // the checksum of this byte's lookups (set at bit 0)
    kLookupBucket,  // the bucket of its bit-0 lookup (from peekFills)
    kFirstBucket,   // the first bucket of its section
    kBucketMask,    // its section's bucket count - 1
    kFields
  };
  uint32_t* fields;
  [[gnu::always_inline]] uint32_t* operator[](Field f) const { return fields + f * kStride; }
  // (The field's array first, then the entry: the offset stays a constant of
  // the address.)
  [[gnu::always_inline]] uint32_t& at(Field f, int i) const { return (fields + f * kStride)[i]; }
};

// What the vector forms of a map's per-bit loop work on: its arrays (every
// per-context array has room for the contexts rounded up to 8) and the
// values of the coming bit. Lanes and probability rows past the last
// context are scratch.
struct HashedMapStep {
  uint8_t* base;              // the bucket array's bytes
  LaneBlock lanes;            // every per-context field (slots as byte offsets from base)
  uint8_t* stateNow;          // each context's state for the coming bit
  int16_t* runNow;            // each context's run count and last byte (two bytes)
  uint16_t* probabilities;    // StateProbabilityRows::table()
  int32_t* currentStates;     // StateProbabilityRows::current()
  const int16_t* runInput;    // the run-input table (2 entries of padding)
  const int16_t* stretchQuarter;  // the same
  const int32_t* kindInputs;  // by state: its kind times 256, and its factor in the low byte
  const uint32_t* lastTwoInputs;  // the last two inputs by kind and q
  uint32_t none;              // offset of the spare state byte
  const int32_t* nextStates;     // by state: its successor after the bit just coded
  RandomSequence* random;        // what the state updates draw from
  const int32_t* contextIndex;   // by context: its number within its section
  int checksumIndexBits;
  int contexts;
  int bitPosition;
  uint32_t partialByte;
  int bit;                    // the bit just coded
  int16_t* out;               // where the inputs go (6 per context)
  bool pairBlocks;            // the six inputs in pair blocks (see usePairBlocks)
  bool countKnown;            // the count of contexts whose state is not 0 wanted
};

// The parts of the per-bit loop that vector code does eight contexts at a
// time, for maps with all their contexts set (at least five), six inputs per
// context or five in the compact checksum mode; the scalar loop is the
// reference they must equal (null members: the scalar loop runs).
struct HashedMapKernels {
  const char* name;
  // At a bit position that makes no lookup (1, 3, 4, 6 or 7): every
  // context's state learns the bit just coded, then each context's slot for
  // the coming bit, its run bytes and its state; at 1 and 4 also the
  // prefetches of the next lookup's buckets.
  void (*chooseSlots)(const HashedMapStep& step);
  // At bit position 0, before the lookups: each context's checksum for this
  // byte and the prefetches of the buckets its fill will write (see
  // prefetchPendingFills).
  void (*peekFills)(const HashedMapStep& step);
  // The second pass: every context's run input from its run bytes, and its
  // state through its probability row into the other five inputs. Returns
  // the number of contexts whose state is not 0.
  int (*addInputs)(const HashedMapStep& step);
  // The same for five inputs per context (the compact checksum mode: no
  // 2 q - 255).
  int (*addCompactInputs)(const HashedMapStep& step);
};

void chooseSlotsAvx2(const HashedMapStep& step);
void peekFillsAvx2(const HashedMapStep& step);
int addInputsAvx2(const HashedMapStep& step);
int addCompactInputsAvx2(const HashedMapStep& step);

// One section of a map: its size in bytes (a power of two, at least 64) and
// its contexts per byte.
struct MapSection {
  int64_t sizeBytes;
  int contexts;
};

// Every variant this processor can run, the scalar reference first.
int availableHashedMapKernels(HashedMapKernels* out, int capacity);
// The variant new maps use: the fastest available one, unless the build
// forces the scalar path.
extern HashedMapKernels hashedMapKernels;

class HashedContextMap {
 public:
  // sizeBytes: a power of two, at least 64; contexts: contexts per byte.
  HashedContextMap(EngineState& engine, int64_t sizeBytes, int contexts);
  // Several sections in one object, in this order (their memory is
  // accounted as that of one map each).
  HashedContextMap(EngineState& engine, const MapSection* sections, int count);
  // The bytes such a map adds to its engine's memory account.
  static int64_t accountedBytes(const MapSection* sections, int count);

  // Sets the next context of this byte (only at bit position 0, exactly
  // `contexts` times per byte, always in the same order, before mix; with
  // sections, the first section's contexts first).
  void setContext(uint32_t v) {
    const int i = contextsSet_++;
    const uint32_t h = spreadContext(v, contextIndex_[i]);
    lanes().at(LaneBlock::kHash, i) = h;
    // The bit-0 lookup of this context reads bucket h + 1: start the load now.
    prefetchBucket(i, h + 1);
  }

  // Every bit: learns, chooses each context's state for the coming bit and
  // adds its inputs. Returns the number of contexts whose state is not 0.
  // May overwrite up to WeightMixer::kInputSpare entries past its inputs.
  // (One function with both halves inlined: the per-bit path of a run on
  // one thread, and of extraction.)
  [[gnu::noinline]] int mix(WeightMixer& mixer) {
    if (groupsReady_ && contextsSet_ == contextLimit_) return mixGroups(mixer);
    return addInputsBody(mixer, advanceBody());
  }

  // The two halves of mix, for callers that run them apart (on two
  // threads). advance() is everything that touches the buckets or draws a
  // random number: the bit just coded is learned and each context's state
  // and run bytes for the coming bit are chosen; it reads the byte state of
  // the bucket side and leaves its result in a ring of steps. addInputs()
  // takes the oldest step advanced and not yet added: each state through its
  // probability map into the mixer's inputs (the byte state it reads is the
  // map's own engine's, which must be at the same bit).
  [[gnu::noinline]] void advance() { advanceBody(); }
  [[gnu::noinline]] int addInputs(WeightMixer& mixer) { return addInputsBody(mixer, shapeOf(added_)); }
  // Lets the bucket half read the byte state and draw from the random
  // sequence of `side` instead of the map's own engine, and moves the ring
  // into `ring`: `slots` steps (a power of two) of `stride` bytes, this
  // map's part of each at `offset` (ringBytes() long, 8-byte aligned).
  // advance() may then run up to `slots` steps ahead of addInputs(). Only
  // before the first bit.
  void splitSides(EngineState& side, uint8_t* ring, int slots, size_t stride, size_t offset);
  // Bytes of one step in the ring.
  size_t ringBytes() const { return 3 * static_cast<size_t>(laneCount_) + 8; }

  // The slot of `bucket` holding `checksum`, inserted (cleared) if absent.
  uint8_t* find(uint32_t bucket, uint32_t checksum) { return findIn(buckets_[bucket], checksum); }
  // The same, slot by slot: the reference that find's vector form must equal.
  uint8_t* findReference(uint32_t bucket, uint32_t checksum);

  // Lays the six inputs of each group of eight contexts out as three blocks
  // of pairs: every context's (run, stretch), then every context's
  // (2 q - 255, signed stretch), then its last two (a group of n < 8
  // contexts: blocks of n pairs). The mixer sums its products pair by pair
  // and learns each weight from its own input, so for a map whose inputs
  // start at an even position any order that keeps each pair whole mixes
  // and learns alike; this one needs no interleaving. Only before the first
  // bit, and only for the six-input form.
  void usePairBlocks() { inputStep_.pairBlocks = advanceStep_.pairBlocks = true; }
  // For a caller that uses no count from mix and addInputs: the vector
  // forms leave it out (and return 0). Only before the first bit.
  void skipKnownCount() { inputStep_.countKnown = advanceStep_.countKnown = false; }

  // Chooses the vector form of the per-bit loop (tests compare them).
  void useKernels(const HashedMapKernels& k) {
    kernels_ = k;
    groupsReady_ = ownRing_ && contextLimit_ >= kVectorContexts && kernels_.chooseSlots;
  }

  int contextsSet() const { return contextsSet_; }
  uint32_t contextHash(int i) const { return lanes().at(LaneBlock::kHash, i); }
  uint32_t checksumOf(int i) const {
    return checksumFor(contextHash(i), contextIndex_[i], side_->byteState.checksumIndexBits);
  }
  // The checksum of context i with spread value h: its upper 16 bits with
  // the low k cleared, plus i when k is not 0.
  static uint32_t checksumFor(uint32_t h, int i, int k) {
    uint32_t x = h >> 16;
    x = (x >> k) << k;
    if (k != 0) x += static_cast<uint32_t>(i);
    return x & 0xFFFF;
  }
  // Bucket i of the first section (of any section, counting on past the
  // sections before it), and the first section's bucket count - 1.
  ContextBucket& bucket(uint32_t i) const { return buckets_[i]; }
  uint32_t bucketMask() const { return lanes().at(LaneBlock::kBucketMask, 0); }

 private:
  // A context whose state for the current bit is not kept (a new context
  // after bit 1) points at this byte instead: one spare bucket past the end,
  // not accounted, always 0 between uses. Reading it gives state 0 and
  // updating it draws no random number (state 0 steps to 1 or 2), so the
  // per-bit loop needs no branch for such contexts.
  uint32_t noSlot() const { return none_; }
  // Bucket x of context i's section (x taken modulo the section's size).
  uint32_t bucketOf(int i, uint32_t x) const {
    return lanes().at(LaneBlock::kFirstBucket, i) + (x & lanes().at(LaneBlock::kBucketMask, i));
  }
  // A hint only: starts loading the bucket's line, changes nothing. (Always
  // inlined: the compiler takes a call to a function that does nothing but
  // give a hint for one without effect, and drops it.)
  [[gnu::always_inline]] void prefetchBucket(int i, uint32_t x) const {
    __builtin_prefetch(&buckets_[bucketOf(i, x)], 1, 3);
  }
  // Bit 0: each context's checksum for this byte's lookups (kept in
  // the lanes), and a read-only peek at the slot its lookup will find; a
  // context met once before will also fill two buckets, so fetch them too.
  void prefetchPendingFills();
  // find on the bucket itself (for the per-bit loop, which keeps the
  // array's address in a register: stores through byte pointers would make
  // it load a member's again).
  [[gnu::always_inline]] static inline uint8_t* findIn(ContextBucket& b, uint32_t checksum);
  // findReference's scan of one bucket.
  static inline uint8_t* scanSlots(ContextBucket& b, uint32_t checksum);
  // Not found: replaces the least advanced slot but the two most recent.
  [[gnu::always_inline]] static inline uint8_t* replaceSlot(ContextBucket& b, uint32_t checksum);
  // The same, slot by slot: the reference that replaceSlot's vector form must
  // equal.
  static inline uint8_t* replaceSlotReference(ContextBucket& b, uint32_t checksum);
  // Clears slot j of b for `checksum` and makes it the only recent one.
  [[gnu::always_inline]] static inline uint8_t* takeSlot(ContextBucket& b, uint32_t j, uint32_t checksum);

  // The per-bit loop, in two passes (see mix). The first is compiled once per
  // kind of bit position, so that each version carries only its own work.
  enum Step { kFirstLookup, kLookup, kSecond, kThird };
  // What a step in the ring holds (see the ring below).
  struct StepShape {
    uint8_t contexts;
    uint8_t indexed;  // six inputs per context, else five
    uint8_t rawRuns;  // run bytes, left to the vector form's second pass
  };
  // The bodies of advance and addInputs; the shape is the step's, which
  // advance also leaves in the ring.
  [[gnu::always_inline]] inline StepShape advanceBody();
  [[gnu::always_inline]] inline int addInputsBody(WeightMixer& mixer, StepShape shape);
  // mix on one thread with every context set, by the vector forms: both
  // halves through one step (its fields that stay as they are set once,
  // by the constructor: the ring of one slot, the contexts, the random
  // sequence).
  [[gnu::always_inline]] inline int mixGroups(WeightMixer& mixer);
  // Bit 0 of the vector forms (of mixGroups and of advance, both with every
  // context set, the count the constructor gave the step), in a function of
  // its own (the scalar lookup loop), so that mix keeps a small frame for the
  // other bits.
  [[gnu::noinline]] void firstLookups(uint8_t* stateNow, int16_t* runNow) {
    HashedMapStep& step = advanceStep_;
    step.checksumIndexBits = side_->byteState.checksumIndexBits;
    kernels_.peekFills(step);
    updateStates<kFirstLookup, false, true>(stateNow, runNow);
  }
  // kRawRuns: the run input is left to the vector form, which gets the two
  // run bytes instead.
  template <Step kStep, bool kLookupNext, bool kRawRuns = false>
  [[gnu::always_inline]] inline void updateStates(uint8_t* stateNow, int16_t* runNow);
  template <bool kIndexed>
  int addStateInputs(int16_t* out, int contexts, const uint8_t* stateNow, const int16_t* runNow);
  int addIndexedInputs(int16_t* out, int contexts, const uint8_t* stateNow, const int16_t* runNow);
  uint8_t* at(uint32_t offset) const { return reinterpret_cast<uint8_t*>(buckets_.data()) + offset; }
  // Fewer contexts run the scalar loop: the vector form works on eight.
  static constexpr int kVectorContexts = 5;
  uint32_t offsetOf(const uint8_t* p) const {
    return static_cast<uint32_t>(p - reinterpret_cast<const uint8_t*>(buckets_.data()));
  }

  EngineState& engine_;
  // Whose byte state and random sequence the bucket side uses (engine_
  // unless the sides are split).
  EngineState* side_;
  int contextLimit_;
  // The contexts rounded up to 8: the entries of every per-context array.
  int laneCount_;
  AlignedArray<ContextBucket, 64> buckets_;
  uint32_t none_;  // noSlot()
  // By context (laneCount_ entries, the lanes past the last as the last
  // context): its number within its section.
  LineArray<int32_t> contextIndex_;
  // What separate maps would have accounted beyond the sections' buckets and
  // lanes (an alignment margin per array).
  AccountedBytes margins_;
  // The lanes' fields (LaneBlock), in one block of their own (written every
  // step); the lanes past the last context as the last context. (The
  // checksum mode of a map is the same at every bit of a byte.)
  AlignedArray<uint32_t, 64> laneBlock_;
  LaneBlock lanes() const { return {laneBlock_.data()}; }
  // The ring of steps between the two halves (not part of the accounted
  // model memory), one slot per step: each context's state for the coming
  // bit (laneCount_ bytes), the step's shape (8 bytes), and each context's
  // run input, or for the vector form its two run bytes (laneCount_
  // entries).
  uint32_t slotMask_ = 0;
  std::unique_ptr<LineArray<uint8_t>> ownRing_;
  uint8_t* ring_ = nullptr;
  size_t ringStride_ = 0;
  uint8_t* statesOf(uint64_t step) const { return ring_ + (step & slotMask_) * ringStride_; }
  // The shape and the run row of the slot whose states are at `states`.
  StepShape& shapeAt(uint8_t* states) const { return *reinterpret_cast<StepShape*>(states + laneCount_); }
  int16_t* runsAt(uint8_t* states) const { return reinterpret_cast<int16_t*>(states + laneCount_ + 8); }
  StepShape shapeOf(uint64_t step) const { return shapeAt(statesOf(step)); }
  // The scalar second pass's rows: each context's probability, stretch and
  // state kind.
  LineArray<int16_t> inputRows_;

  // Shared by all maps of every engine: constants derived from the start-up
  // tables, built once by the first constructor. Each state's kind: bit 0
  // set if it has seen no zero, bit 1 if no one. The last two inputs of a
  // context, packed as two int16 in memory order, by kind and q = p >> 4;
  // the third input's factor by kind; and the stretched probability / 4 by p.
  static void buildInputTables();
  static inline uint8_t stateKind_[256];
  static inline int32_t kindInputs_[256];
  static inline uint8_t nextState_[2][256];  // stateTable's successors by bit
  static inline int32_t nextStateWide_[2][256];  // the same, for the vector forms
  static inline uint32_t lastTwoInputs_[4][256];
  static inline int8_t kindFactor_[4];
  static inline int16_t stretchQuarter_[4096 + 2];
#if NUVOK_SSE2_FORMS
  // By recency byte: what replaceSlot adds to each slot's priority times 8,
  // as eight 16-bit keys: the slot's number, plus 2048 for the two most
  // recent slots; the eighth key is above every slot's.
  alignas(16) static inline uint16_t replacementKeys_[256][8];
#endif
  // By recency byte: the two bits of checksumMatches that stand for the most
  // recent slot (none when it is 7 or more).
  static inline uint16_t recentHitMasks_[256];
  // Run input by run count n and predicted bit b, at [2 n + b]:
  // +-(log16(n + 1) << (n odd ? 2 : 3)), positive for b = 1.
  static inline int16_t runInput_[512 + 2];
  StateProbabilityRows maps_;
  HashedMapKernels kernels_;
  // mix may take mixGroups (one thread, a vector form, enough contexts).
  bool groupsReady_ = false;

  // What each half writes every step, on cache lines of its own (the two
  // halves may run on two threads): the steps done and the vector forms'
  // arguments.
  alignas(64) uint64_t advanced_ = 0;
  int contextsSet_ = 0;
  HashedMapStep advanceStep_;
  alignas(64) uint64_t added_ = 0;
  HashedMapStep inputStep_;
};

inline uint8_t* HashedContextMap::findReference(uint32_t bucketIndex, uint32_t checksum) {
  return scanSlots(buckets_[bucketIndex], checksum);
}

inline uint8_t* HashedContextMap::scanSlots(ContextBucket& b, uint32_t checksum) {
  const int last = b.recency & 15;
  if (last < 7 && b.checksums[last] == checksum) return b.slots[last];
  for (int j = 0; j < 7; ++j) {
    if (b.checksums[j] == checksum) {
      b.recency = static_cast<uint8_t>(((b.recency << 4) | j) & 255);
      return b.slots[j];
    }
  }
  return replaceSlotReference(b, checksum);
}

inline uint8_t* HashedContextMap::takeSlot(ContextBucket& b, uint32_t j, uint32_t checksum) {
  b.recency = static_cast<uint8_t>(0xF0 | j);
  b.checksums[j] = static_cast<uint16_t>(checksum);
  std::memset(b.slots[j], 0, 7);
  return b.slots[j];
}

inline uint8_t* HashedContextMap::replaceSlotReference(ContextBucket& b, uint32_t checksum) {
  const uint32_t last = b.recency & 15u;
  const uint32_t previous = b.recency >> 4;
  // The lowest priority wins, the lower slot on equal ones; the two most
  // recent slots take part as 256, above any priority. Each slot's key is
  // its priority (256 when kept) times 8 plus its number, so the smallest
  // key names the winner.
  const uint32_t kept = ((1u << last) | (1u << previous)) << 11;
  uint32_t best = ~0u;
  for (uint32_t j = 0; j < 7; ++j) {
    const uint32_t key = ((static_cast<uint32_t>(b.slots[j][0]) << 3) | j) | ((kept >> j) & 0x800u);
    best = key < best ? key : best;
  }
  return takeSlot(b, best & 7, checksum);
}

inline uint8_t* HashedContextMap::replaceSlot(ContextBucket& b, uint32_t checksum) {
#if NUVOK_SSE2_FORMS
  // The seven keys of replaceSlotReference at once: each slot's priority
  // (16 bits loaded at its first byte, the second byte shifted out), times
  // 8, plus the recency byte's keys; then the smallest of the eight.
  const uint8_t* s = &b.slots[0][0];
  const auto at = [s](int j) {
    uint16_t v;
    std::memcpy(&v, s + 7 * j, 2);
    return static_cast<int>(v);
  };
  __m128i p = _mm_cvtsi32_si128(at(0));
  p = _mm_insert_epi16(p, at(1), 1);
  p = _mm_insert_epi16(p, at(2), 2);
  p = _mm_insert_epi16(p, at(3), 3);
  p = _mm_insert_epi16(p, at(4), 4);
  p = _mm_insert_epi16(p, at(5), 5);
  p = _mm_insert_epi16(p, at(6), 6);
  p = _mm_srli_epi16(_mm_slli_epi16(p, 8), 5);
  __m128i key = _mm_or_si128(p, _mm_load_si128(reinterpret_cast<const __m128i*>(replacementKeys_[b.recency])));
  key = _mm_min_epi16(key, _mm_shuffle_epi32(key, _MM_SHUFFLE(1, 0, 3, 2)));
  key = _mm_min_epi16(key, _mm_shuffle_epi32(key, _MM_SHUFFLE(2, 3, 0, 1)));
  key = _mm_min_epi16(key, _mm_shufflelo_epi16(key, _MM_SHUFFLE(2, 3, 0, 1)));
  return takeSlot(b, static_cast<uint32_t>(_mm_cvtsi128_si32(key)) & 7, checksum);
#else
  return replaceSlotReference(b, checksum);
#endif
}

#if NUVOK_SSE2_FORMS
// c != 0 ? a : b, as a conditional move. (The compiler makes a branch of the
// plain select where one side feeds a count of trailing zeros.)
[[gnu::always_inline]] inline uint32_t selectIfNonzero(uint32_t c, uint32_t a, uint32_t b) {
  asm("test %1, %1\n\tcmovnz %2, %0" : "+r"(b) : "r"(c), "r"(a) : "cc");
  return b;
}

// Two bits per slot (bits 2j and 2j + 1) set where the slot's checksum equals
// `checksum`: all seven compared at once.
inline uint32_t checksumMatches(const ContextBucket& b, uint32_t checksum) {
  const __m128i head = _mm_load_si128(reinterpret_cast<const __m128i*>(&b));
  const __m128i key = _mm_set1_epi16(static_cast<int16_t>(checksum));
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(head, key))) & 0x3FFF;
}
#endif

inline uint8_t* HashedContextMap::findIn(ContextBucket& b, uint32_t checksum) {
#if NUVOK_SSE2_FORMS
  // The most recent slot wins when it matches, otherwise the lowest matching
  // one, as in the slot-by-slot scan; the recency byte is rewritten either
  // way (unchanged when the most recent slot matched), without a branch.
  // (A most recent slot number of 7 or more selects no bit of the hits.)
  const uint32_t hits = checksumMatches(b, checksum);
  if (hits == 0) return replaceSlot(b, checksum);
  const uint32_t recency = b.recency;
  const uint32_t lastHit = hits & recentHitMasks_[recency];
  // (Selects, not branches: whether the most recent slot matched changes
  // from lookup to lookup and mispredicted.)
  const uint32_t j = static_cast<uint32_t>(__builtin_ctz(selectIfNonzero(lastHit, lastHit, hits))) >> 1;
  const uint32_t moved = ((recency << 4) | j) & 255;
  b.recency = static_cast<uint8_t>(selectIfNonzero(lastHit, recency, moved));
  return b.slots[j];
#else
  return scanSlots(b, checksum);
#endif
}

inline void HashedContextMap::prefetchPendingFills() {
  // (Locals: the checksum stores could alias the members.)
  const ContextBucket* const buckets = buckets_.data();
  const LaneBlock lanes = this->lanes();
  const uint32_t* const firstBuckets = lanes[LaneBlock::kFirstBucket];
  const uint32_t* const bucketMasks = lanes[LaneBlock::kBucketMask];
  const int32_t* const contextIndex = contextIndex_.get();
  const uint32_t* const hashes = lanes[LaneBlock::kHash];
  uint32_t* const checksums = lanes[LaneBlock::kChecksum];
  const int k = side_->byteState.checksumIndexBits;
  const int contexts = contextsSet_;
  const auto bucketAt = [=](int i, uint32_t x) -> const ContextBucket& { return buckets[firstBuckets[i] + (x & bucketMasks[i])]; };
  for (int i = 0; i < contexts; ++i) {
    const uint32_t h = hashes[i];
    const ContextBucket& b = bucketAt(i, h + 1);
    const uint32_t checksum = checksumFor(h, contextIndex[i], k);
    checksums[i] = checksum;
#if NUVOK_SSE2_FORMS
    const uint32_t hits = checksumMatches(b, checksum);
    if (hits == 0) continue;
    const uint8_t* slot = b.slots[__builtin_ctz(hits) >> 1];
#else
    int j = 0;
    while (j < 7 && b.checksums[j] != checksum) ++j;
    if (j == 7) continue;
    const uint8_t* slot = b.slots[j];
#endif
    if (slot[3] == 2) {
      const uint32_t c = slot[4] + 256u;
      __builtin_prefetch(&bucketAt(i, h + (c >> 6)), 1, 3);
      __builtin_prefetch(&bucketAt(i, h + (c >> 3)), 1, 3);
    }
  }
}

// The state at p learns the bit just coded: its successor for the bit, from
// `nextState` (stateTable's successors for that bit). A step into a state
// ns of 204 or more survives only when the low 32 - k bits of a draw from
// the run's random sequence are 0, k = (452 - ns) >> 3; otherwise the state
// falls back by 4. Draws only in that case.
[[gnu::always_inline]] inline void learnState(uint8_t* p, const uint8_t* nextState, RandomSequence& random) {
  int ns = nextState[*p];
  if (ns >= 204) {
    const uint32_t r = random.next();
    if ((r << ((452 - ns) >> 3)) != 0) ns -= 4;
  }
  *p = static_cast<uint8_t>(ns);
}

// First pass: walks the contexts in order doing everything that reads or
// writes the buckets (contexts may share buckets and even slots, so this
// order is binding): the state update for the bit just coded, the choice of
// the state for the coming bit, the run input, and the chosen state; the
// last two are kept for the second pass.
template <HashedContextMap::Step kStep, bool kLookupNext, bool kRawRuns>
inline void HashedContextMap::updateStates(uint8_t* const stateNow, int16_t* const runNow) {
  const ByteState& bs = side_->byteState;
  RandomSequence& random = side_->randomSequence;
  const int bitPosition = bs.bitPosition;
  const uint32_t partialByte = static_cast<uint32_t>(bs.partialByte);
  const int bit = bs.currentBit;
  const int previousByte = bs.recentBytes[1];
  const int contexts = contextsSet_;
  const uint32_t none = noSlot();
  uint8_t* const base = reinterpret_cast<uint8_t*>(buckets_.data());
  // Locals, not members, in the loop: its byte stores could alias a
  // member's pointer, which would then be loaded again after each.
  ContextBucket* const buckets = buckets_.data();
  // Every field through one pointer (see LaneBlock).
  const LaneBlock lane = lanes();
  const auto bucketAt = [=](int i, uint32_t x) -> ContextBucket& {
    return buckets[lane.at(LaneBlock::kFirstBucket, i) + (x & lane.at(LaneBlock::kBucketMask, i))];
  };
  const auto offsetIn = [=](const uint8_t* p) { return static_cast<uint32_t>(p - base); };
  // A run's last byte v agrees with the bits so far when v >> runBit, which
  // holds them and the predicted bit below, equals runExpect but for bit 0.
  const int runBit = 7 - bitPosition;
  const uint32_t runExpect = 2 * (partialByte - (1u << bitPosition));
  const uint8_t* const nextState = nextState_[bit];
  if (kStep == kFirstLookup && !kRawRuns) prefetchPendingFills();

  for (int i = 0; i < contexts; ++i) {
    uint32_t sp = lane.at(LaneBlock::kSlot, i);
    learnState(base + sp, nextState, random);
    base[none] = 0;

    if (kStep == kSecond || kStep == kThird) {
      const bool dead = base[lane.at(LaneBlock::kRunInfo, i)] == 0;  // only at bit positions 2 and above
      const uint32_t next = lane.at(LaneBlock::kByteSlot, i) + (kStep == kSecond ? 1 + (partialByte & 1) : 3 + (partialByte & 3));
      const uint32_t drop = -static_cast<uint32_t>((bitPosition >= 2) & dead);
      sp = next ^ ((next ^ none) & drop);
    } else if (kStep == kLookup && base[lane.at(LaneBlock::kRunInfo, i)] == 0) {
      sp = none;
    } else {
      const uint32_t h = lane.at(LaneBlock::kHash, i);
      const uint32_t checksum = lane.at(LaneBlock::kChecksum, i);
      // (At bit 0 the vector form's peek has found the bucket.)
      uint8_t* slot = findIn(kStep == kFirstLookup && kRawRuns ? buckets[lane.at(LaneBlock::kLookupBucket, i)] : bucketAt(i, h + partialByte), checksum);
      sp = offsetIn(slot);
      lane.at(LaneBlock::kByteSlot, i) = sp;
      if (kStep == kFirstLookup) {
        // A context met once before: give bits 2-7 of the byte that followed
        // it the histories they would have had (those groups were never
        // looked up while the context was new).
        if (slot[3] == 2) {
          const uint32_t c = slot[4] + 256u;
          uint8_t* p = findIn(bucketAt(i, h + (c >> 6)), checksum);
          p[0] = static_cast<uint8_t>(1 + ((c >> 5) & 1));
          p[p[0]] = static_cast<uint8_t>(1 + ((c >> 4) & 1));
          p[3 + ((c >> 4) & 3)] = static_cast<uint8_t>(1 + ((c >> 3) & 1));
          p = findIn(bucketAt(i, h + (c >> 3)), checksum);
          p[0] = static_cast<uint8_t>(1 + ((c >> 2) & 1));
          p[p[0]] = static_cast<uint8_t>(1 + ((c >> 1) & 1));
          p[3 + ((c >> 1) & 3)] = static_cast<uint8_t>(1 + (c & 1));
          slot[6] = 0;
        }
        // Run information of the previous byte's slot in this context.
        // (A new slot starts a run of 2, another byte starts one of 1, the
        // same byte adds 2 up to 254; selects, not branches.)
        uint8_t* run = base + lane.at(LaneBlock::kRunInfo, i);
        const int count = run[0];
        const int grown = count < 254 ? count + 2 : count;
        const int same = run[1] == previousByte ? grown : 1;
        run[0] = static_cast<uint8_t>(count == 0 ? 2 : same);
        run[1] = static_cast<uint8_t>(previousByte);
        lane.at(LaneBlock::kRunInfo, i) = sp + 3;
      }
    }
    lane.at(LaneBlock::kSlot, i) = sp;

    // Run input: the last byte seen in this context, while it agrees with
    // the bits of the current byte so far. Written without branches: whether
    // a run still agrees changes from context to context and would mispredict.
    // (At bit 0 the run information just moved to the new byte slot.)
    const uint8_t* run = base + (kStep == kFirstLookup ? sp + 3 : lane.at(LaneBlock::kRunInfo, i));
    const int n = run[0];
    if (kRawRuns) {
      std::memcpy(runNow + i, run, 2);
    } else {
      const int v = run[1];
      const uint32_t d = (static_cast<uint32_t>(v) >> runBit) ^ runExpect;  // 0 or 1 if it agrees
      const int agrees = -static_cast<int>(d <= 1);
      runNow[i] = static_cast<int16_t>(runInput_[2 * n + static_cast<int>(d & 1)] & agrees);
    }

    // After bit 1 (bit 4) the next lookup, at bit 2 (bit 5), has one of two
    // buckets; both are fetched while the rest of this bit is computed. A
    // context whose byte slot is new makes no lookup there: it fetches its
    // own, already present, bucket instead (a select, not a branch).
    if (kLookupNext) {
      const uint32_t mask = lane.at(LaneBlock::kBucketMask, i);
      const uint32_t next = (lane.at(LaneBlock::kHash, i) + 2 * partialByte) & mask;
      const uint32_t own = lane.at(LaneBlock::kByteSlot, i) / 64 - lane.at(LaneBlock::kFirstBucket, i);
      const uint32_t idle = -static_cast<uint32_t>(n == 0);
      const uint32_t target = next ^ ((next ^ own) & idle);
      __builtin_prefetch(&bucketAt(i, target), 1, 3);
      __builtin_prefetch(&bucketAt(i, target + (1u & ~idle)), 1, 3);
    }

    stateNow[i] = base[sp];
  }
}

// Second pass: each context's state through its own probability map into
// the other inputs. No bucket access, no branch on the data: the processor
// can overlap this work across contexts.
template <bool kIndexed>
inline int HashedContextMap::addStateInputs(int16_t* out, int contexts, const uint8_t* stateNow,
                                            const int16_t* runNow) {
  constexpr int kStride = kIndexed ? 6 : 5;
  const int bit = engine_.byteState.currentBit;
  const bool blocks = kIndexed && inputStep_.pairBlocks;
  StateProbabilityRows& maps = maps_;
  int known = 0;
  for (int i = 0; i < contexts; ++i) {
    const int s = stateNow[i];
    const int p = maps.mix(i, s, bit);
    const int q = p >> 4;
    const int kind = stateKind_[s];
    const int st = stretchQuarter_[p];
    int16_t inputs[6];
    inputs[0] = runNow[i];
    inputs[1] = static_cast<int16_t>(st);
    if (kIndexed) inputs[2] = static_cast<int16_t>(2 * q - 255);
    inputs[kStride - 3] = static_cast<int16_t>(st * kindFactor_[kind]);
    std::memcpy(inputs + kStride - 2, &lastTwoInputs_[kind][q], 4);
    if (blocks) {
      // Pair k of context i: block k of its group of eight.
      const int first = i & ~7, n = contexts - first < 8 ? contexts - first : 8;
      for (int k = 0; k < 3; ++k) std::memcpy(out + 6 * first + 2 * (k * n + (i & 7)), inputs + 2 * k, 4);
    } else {
      std::memcpy(out + kStride * i, inputs, sizeof(int16_t) * kStride);
    }
    known += s != 0;
  }
  return known;
}

#if NUVOK_SSE2_FORMS
// Stores u0 v0 w0 u1 v1 w1 u2 v2 w2 u3 v3 w3 (32-bit elements) at dst.
inline void interleaveThree(int16_t* dst, __m128i u, __m128i v, __m128i w) {
  const __m128 uvLo = _mm_castsi128_ps(_mm_unpacklo_epi32(u, v));
  const __m128 uvHi = _mm_castsi128_ps(_mm_unpackhi_epi32(u, v));
  const __m128 wuLo = _mm_castsi128_ps(_mm_unpacklo_epi32(w, u));
  const __m128 wuHi = _mm_castsi128_ps(_mm_unpackhi_epi32(w, u));
  const __m128 vwLo = _mm_castsi128_ps(_mm_unpacklo_epi32(v, w));
  const __m128 vwHi = _mm_castsi128_ps(_mm_unpackhi_epi32(v, w));
  __m128i* d = reinterpret_cast<__m128i*>(dst);
  _mm_storeu_si128(d, _mm_castps_si128(_mm_shuffle_ps(uvLo, wuLo, _MM_SHUFFLE(3, 0, 1, 0))));
  _mm_storeu_si128(d + 1, _mm_castps_si128(_mm_shuffle_ps(vwLo, uvHi, _MM_SHUFFLE(1, 0, 3, 2))));
  _mm_storeu_si128(d + 2, _mm_castps_si128(_mm_shuffle_ps(wuHi, vwHi, _MM_SHUFFLE(3, 2, 3, 0))));
}
#endif

// The second pass for six inputs per context, eight contexts at a time: the
// table lookups per context, then the arithmetic on eight lanes, and the
// lanes interleaved into the input order (run, stretch, 2 q - 255, signed
// stretch, the last two).
inline int HashedContextMap::addIndexedInputs(int16_t* out, int contexts, const uint8_t* stateNow,
                                              const int16_t* runNow) {
#if NUVOK_SSE2_FORMS
  const int bit = engine_.byteState.currentBit;
  int16_t* const pNow = inputRows_.get();
  int16_t* const stretchNow = pNow + laneCount_;
  int16_t* const kindNow = stretchNow + laneCount_;
  const bool blocks = inputStep_.pairBlocks;
  StateProbabilityRows& maps = maps_;
  int known = 0;
  for (int i = 0; i < contexts; ++i) {
    const int s = stateNow[i];
    const int p = maps.mix(i, s, bit);
    pNow[i] = static_cast<int16_t>(p);
    stretchNow[i] = stretchQuarter_[p];
    kindNow[i] = stateKind_[s];
    known += s != 0;
  }
  // Lanes past the last context hold stale values; what they produce lands
  // in the mixer's spare room past this map's inputs.
  static_assert(7 * 6 <= WeightMixer::kInputSpare);
  const __m128i one = _mm_set1_epi16(1), two = _mm_set1_epi16(2), full = _mm_set1_epi16(255);
  for (int g = 0; g < contexts; g += 8) {
    const __m128i q = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pNow + g)), 4);
    const __m128i st = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stretchNow + g));
    const __m128i kind = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kindNow + g));
    const __m128i run = _mm_loadu_si128(reinterpret_cast<const __m128i*>(runNow + g));
    const __m128i z = _mm_cmpeq_epi16(_mm_and_si128(kind, one), one);
    const __m128i o = _mm_cmpeq_epi16(_mm_and_si128(kind, two), two);
    const __m128i nq = _mm_sub_epi16(full, q);
    const __m128i x1 = _mm_sub_epi16(_mm_add_epi16(q, q), full);
    const __m128i x2 = _mm_sub_epi16(_mm_and_si128(z, st), _mm_and_si128(o, st));
    const __m128i a = _mm_sub_epi16(_mm_and_si128(z, q), _mm_and_si128(o, nq));
    const __m128i b = _mm_sub_epi16(_mm_and_si128(z, nq), _mm_and_si128(o, q));
    // Pairs per context as 32-bit elements, then three-way interleaved or
    // in three blocks of n pairs (the last block's scratch past the end).
    int16_t* const dst = out + g * 6;
    if (blocks) {
      const int n = contexts - g < 8 ? contexts - g : 8;
      const auto block = [](int16_t* at, __m128i lo, __m128i hi) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_unpacklo_epi16(lo, hi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 8), _mm_unpackhi_epi16(lo, hi));
      };
      block(dst, run, st);
      block(dst + 2 * n, x1, x2);
      block(dst + 4 * n, a, b);
    } else {
      interleaveThree(dst, _mm_unpacklo_epi16(run, st), _mm_unpacklo_epi16(x1, x2), _mm_unpacklo_epi16(a, b));
      interleaveThree(dst + 24, _mm_unpackhi_epi16(run, st), _mm_unpackhi_epi16(x1, x2), _mm_unpackhi_epi16(a, b));
    }
  }
  return known;
#else
  return addStateInputs<true>(out, contexts, stateNow, runNow);
#endif
}

inline HashedContextMap::StepShape HashedContextMap::advanceBody() {
  const ByteState& bs = side_->byteState;
  const int bitPosition = bs.bitPosition;
  const bool indexed = bs.checksumIndexBits != 0;
  uint8_t* const stateNow = statesOf(advanced_);
  int16_t* const runNow = runsAt(stateNow);
  // (With every context set, so that the lanes and rows past the last
  // are scratch.)
  const bool vector = contextsSet_ == contextLimit_ && contextsSet_ >= kVectorContexts && kernels_.chooseSlots;
  const StepShape shape = {static_cast<uint8_t>(contextsSet_), indexed, vector};
  shapeAt(stateNow) = shape;
  if (vector) {
    switch (bitPosition) {
      case 0: firstLookups(stateNow, runNow); break;
      default: {
        HashedMapStep& step = advanceStep_;
        step.nextStates = nextStateWide_[bs.currentBit];
        step.random = &side_->randomSequence;
        step.stateNow = stateNow;
        step.runNow = runNow;
        step.contexts = contextsSet_;
        step.bitPosition = bitPosition;
        step.partialByte = static_cast<uint32_t>(bs.partialByte);
        if (bitPosition == 2 || bitPosition == 5)
          updateStates<kLookup, false, true>(stateNow, runNow);
        else
          kernels_.chooseSlots(step);
        break;
      }
    }
  } else {
    switch (bitPosition) {
      case 0: updateStates<kFirstLookup, false>(stateNow, runNow); break;
      case 1: updateStates<kSecond, true>(stateNow, runNow); break;
      case 2: case 5: updateStates<kLookup, false>(stateNow, runNow); break;
      case 3: case 6: updateStates<kSecond, false>(stateNow, runNow); break;
      case 4: updateStates<kThird, true>(stateNow, runNow); break;
      default: updateStates<kThird, false>(stateNow, runNow); break;
    }
  }
  ++advanced_;
  if (bitPosition == 7) contextsSet_ = 0;
  return shape;
}

inline int HashedContextMap::mixGroups(WeightMixer& mixer) {
  const ByteState& bs = engine_.byteState;
  const int bitPosition = bs.bitPosition;
  HashedMapStep& step = advanceStep_;
  step.nextStates = nextStateWide_[bs.currentBit];
  step.bitPosition = bitPosition;
  step.partialByte = static_cast<uint32_t>(bs.partialByte);
  step.bit = bs.currentBit;
  step.out = mixer.inputEnd();
  switch (bitPosition) {
    case 0: firstLookups(step.stateNow, step.runNow); break;
    case 2: case 5: updateStates<kLookup, false, true>(step.stateNow, step.runNow); break;
    default: kernels_.chooseSlots(step); break;
  }
  const bool indexed = bs.checksumIndexBits != 0;
  const int known = indexed ? kernels_.addInputs(step) : kernels_.addCompactInputs(step);
  mixer.inputsAdded(contextLimit_ * (indexed ? 6 : 5));
  ++advanced_;
  ++added_;
  if (bitPosition == 7) contextsSet_ = 0;
  return known;
}

inline int HashedContextMap::addInputsBody(WeightMixer& mixer, const StepShape shape) {
  uint8_t* const stateNow = statesOf(added_);
  int16_t* const runNow = runsAt(stateNow);
  ++added_;
  int16_t* const out = mixer.inputEnd();
  int known;
  if (shape.rawRuns) {
    const ByteState& bs = engine_.byteState;
    HashedMapStep& step = inputStep_;
    step.stateNow = stateNow;
    step.runNow = runNow;
    step.contexts = shape.contexts;
    step.bitPosition = bs.bitPosition;
    step.partialByte = static_cast<uint32_t>(bs.partialByte);
    step.bit = bs.currentBit;
    step.out = out;
    known = shape.indexed ? kernels_.addInputs(step) : kernels_.addCompactInputs(step);
  } else {
    known = shape.indexed ? addIndexedInputs(out, shape.contexts, stateNow, runNow)
                          : addStateInputs<false>(out, shape.contexts, stateNow, runNow);
  }
  mixer.inputsAdded(shape.contexts * (shape.indexed ? 6 : 5));
  return known;
}

}  // namespace nuvok
