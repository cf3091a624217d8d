// AVX2 forms of the hashed context map's per-bit work, eight contexts at a
// time: the slot choice, run bytes and state of every context at the bit
// positions without a lookup, and the second pass (run input, probability
// rows, stretch and the six inputs). The lanes and rows past the last
// context of a group of eight are scratch (see HashedMapStep); what they
// produce lands there or in the mixer's spare room. Nothing here calls an
// inline function of a header but always-inline ones (never compiled out of
// line), so no AVX2 code can stand in for a baseline one.
#include <immintrin.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "core/hashed_context_map.h"

namespace nuvok {

namespace {

// Bytes at base + offset in a bucket array (the 32 bits there; callers keep
// the low byte). The offsets may pass 2^31 and the gather's are signed, so
// it starts 2^31 bytes on, with the offset moved down by as much.
inline __m256i gatherBucketBytes(const uint8_t* base, __m256i offset) {
  const auto* middle = reinterpret_cast<const int*>(reinterpret_cast<uintptr_t>(base) + 0x80000000u);
  return _mm256_i32gather_epi32(middle, _mm256_xor_si256(offset, _mm256_set1_epi32(INT32_MIN)), 1);
}

// v, as a value the compiler cannot know: kept in a register or on the
// stack for a whole loop. (Known constants it would build again from
// immediates inside the loop, three instructions each, once the loop runs
// short of vector registers.)
inline __m256i opaque(__m256i v) {
  asm("" : "+x"(v));
  return v;
}

// Signed 16-bit table entries at index.
inline __m256i gatherInt16(const int16_t* table, __m256i index) {
  const __m256i v = _mm256_i32gather_epi32(reinterpret_cast<const int*>(table), index, 2);
  return _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16);
}

// Eight 32-bit values 0-65535 as eight 16-bit values at dst.
inline void storeWords(int16_t* dst, __m256i v) {
  const __m256i packed = _mm256_packus_epi32(v, v);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                   _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0))));
}

// Eight values 0-255 as eight bytes at dst.
inline void storeBytes(uint8_t* dst, __m256i v) {
  const __m256i words = _mm256_packus_epi32(v, v);
  const __m256i bytes = _mm256_packus_epi16(words, words);
  const __m128i lo = _mm256_castsi256_si128(bytes), hi = _mm256_extracti128_si256(bytes, 1);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi32(lo, hi));
}

// By a mask of lanes: for each lane, how many lanes of the mask come before
// it (lane l of a group takes the random value of that number).
constexpr std::array<std::array<uint8_t, 8>, 256> kDrawOrder = [] {
  std::array<std::array<uint8_t, 8>, 256> t{};
  for (int m = 0; m < 256; ++m)
    for (int l = 0, n = 0; l < 8; ++l) {
      t[m][l] = static_cast<uint8_t>(n);
      n += (m >> l) & 1;
    }
  return t;
}();

// The state update of one context at offset p, as the scalar loop does it.
inline void learnAt(uint8_t* p, const int32_t* nextStates, RandomSequence& random) {
  int ns = nextStates[*p];
  if (ns >= 204) {
    const uint32_t r = random.next();
    if ((r << ((452 - ns) >> 3)) != 0) ns -= 4;
  }
  *p = static_cast<uint8_t>(ns);
}

// The rotations of a group's lanes by 1 to 4: compared with each of them,
// every pair of lanes meets once.
inline __m256i rotated(__m256i v, int r) {
  return _mm256_permutevar8x32_epi32(v, _mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(r)));
}

// Contexts g to g + 7 learn the bit just coded in their states (at offsets
// slot, lanes past the last context at the spare byte). Within a group the
// contexts learn in order, each drawing its random number in turn. Two
// contexts at one state byte (other than the spare byte) must learn one
// after the other: such a group is left to learn context by context, as is
// one with fewer random numbers left before a refill than it may draw.
// Returns false, with nothing changed, for those.
inline bool learnGroup(const HashedMapStep& a, __m256i slot, __m256i none, __m256i lane) {
  RandomSequence& random = *a.random;
  const __m256i low = _mm256_set1_epi32(255);
  // The spare byte's lanes keyed by their lane number (no state byte lies in
  // a bucket's first 16 bytes), then every pair of lanes compared.
  const __m256i key = _mm256_blendv_epi8(slot, lane, _mm256_cmpeq_epi32(slot, none));
  __m256i same = _mm256_cmpeq_epi32(key, rotated(key, 1));
  same = _mm256_or_si256(same, _mm256_cmpeq_epi32(key, rotated(key, 2)));
  same = _mm256_or_si256(same, _mm256_cmpeq_epi32(key, rotated(key, 3)));
  same = _mm256_or_si256(same, _mm256_cmpeq_epi32(key, rotated(key, 4)));
  if (!_mm256_testz_si256(same, same)) return false;
  const __m256i state = _mm256_and_si256(gatherBucketBytes(a.base, slot), low);
  __m256i next = _mm256_i32gather_epi32(a.nextStates, state, 4);
  const __m256i draws = _mm256_cmpgt_epi32(next, _mm256_set1_epi32(203));
  const unsigned drawMask = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(draws)));
  if (drawMask != 0) {
    if (random.available() < 8) return false;
    // Lane l takes the random value of its turn; it steps back by 4 unless
    // the value shifted left by (452 - next) >> 3 (24 to 31) is zero.
    const __m256i values = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(random.upcoming()));
    const __m256i order = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kDrawOrder[drawMask].data())));
    const __m256i r = _mm256_permutevar8x32_epi32(values, order);
    const __m256i shift = _mm256_srli_epi32(_mm256_sub_epi32(_mm256_set1_epi32(452), next), 3);
    const __m256i keep = _mm256_cmpeq_epi32(_mm256_sllv_epi32(r, shift), _mm256_setzero_si256());
    next = _mm256_sub_epi32(next, _mm256_andnot_si256(keep, _mm256_and_si256(draws, _mm256_set1_epi32(4))));
    random.skip(__builtin_popcount(drawMask));
  }
  alignas(32) uint32_t at[8];
  alignas(32) uint32_t learned[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(at), slot);
  _mm256_store_si256(reinterpret_cast<__m256i*>(learned), next);
#pragma GCC unroll 8
  for (int l = 0; l < 8; ++l) a.base[at[l]] = static_cast<uint8_t>(learned[l]);
  a.base[a.none] = 0;
  return true;
}

}  // namespace

void chooseSlotsAvx2(const HashedMapStep& step) {
  // A copy: the stores through its pointers could alias the step's fields.
  const HashedMapStep a = step;
  const int pos = a.bitPosition;
  const uint32_t pb = a.partialByte;
  const bool third = pos == 4 || pos == 7;
  const __m256i offset = _mm256_set1_epi32(static_cast<int>(third ? 3 + (pb & 3) : 1 + (pb & 1)));
  const __m256i none = _mm256_set1_epi32(static_cast<int>(a.none));
  const __m256i low = _mm256_set1_epi32(255);
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i word = _mm256_set1_epi32(0xFFFF);
  const __m256i nextLookup = _mm256_set1_epi32(static_cast<int>(2 * pb));
  const bool mayDrop = pos >= 2;
  const bool lookNext = pos == 1 || pos == 4;
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  for (int g = 0; g < a.contexts; g += 8) {
    // Lanes past the last context learn at the spare byte.
    const __m256i live = _mm256_cmpgt_epi32(_mm256_set1_epi32(a.contexts - g), lane);
    const __m256i slot = _mm256_load_si256(reinterpret_cast<const __m256i*>(a.lanes[LaneBlock::kSlot] + g));
    if (!learnGroup(a, _mm256_blendv_epi8(none, slot, live), none, lane)) {
      const int count = a.contexts - g < 8 ? a.contexts - g : 8;
      for (int i = g; i < g + count; ++i) {
        learnAt(a.base + a.lanes.at(LaneBlock::kSlot, i), a.nextStates, *a.random);
        a.base[a.none] = 0;
      }
    }
    const __m256i byteSlot = _mm256_load_si256(reinterpret_cast<const __m256i*>(a.lanes[LaneBlock::kByteSlot] + g));
    const __m256i runInfo = _mm256_load_si256(reinterpret_cast<const __m256i*>(a.lanes[LaneBlock::kRunInfo] + g));
    const __m256i run = gatherBucketBytes(a.base, runInfo);
    const __m256i n = _mm256_and_si256(run, low);
    __m256i sp = _mm256_add_epi32(byteSlot, offset);
    // A context whose byte slot is new in this byte has no state from bit 2 on.
    if (mayDrop) sp = _mm256_blendv_epi8(sp, none, _mm256_cmpeq_epi32(n, zero));
    const __m256i state = _mm256_and_si256(gatherBucketBytes(a.base, sp), low);
    storeWords(a.runNow + g, _mm256_and_si256(run, word));
    storeBytes(a.stateNow + g, state);
    // (Lanes past the last context are scratch.)
    _mm256_store_si256(reinterpret_cast<__m256i*>(a.lanes[LaneBlock::kSlot] + g), sp);
    if (lookNext) {
      // Both candidate buckets of the next lookup, or the own bucket twice
      // for a context whose byte slot is new.
      const __m256i idle = _mm256_cmpeq_epi32(n, zero);
      const __m256i start = _mm256_load_si256(reinterpret_cast<const __m256i*>(a.lanes[LaneBlock::kFirstBucket] + g));
      const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(a.lanes[LaneBlock::kBucketMask] + g));
      const __m256i hash = _mm256_load_si256(reinterpret_cast<const __m256i*>(a.lanes[LaneBlock::kHash] + g));
      const __m256i next = _mm256_and_si256(_mm256_add_epi32(hash, nextLookup), mask);
      const __m256i after = _mm256_and_si256(_mm256_add_epi32(next, one), mask);
      const __m256i own = _mm256_srli_epi32(byteSlot, 6);
      const __m256i first = _mm256_blendv_epi8(_mm256_add_epi32(start, next), own, idle);
      const __m256i second = _mm256_blendv_epi8(_mm256_add_epi32(start, after), own, idle);
      // As byte offsets (below 2^32); lanes past the last context fetch
      // buckets of their own, which cost nothing but the hint.
      alignas(32) uint32_t targets[16];
      _mm256_store_si256(reinterpret_cast<__m256i*>(targets), _mm256_slli_epi32(first, 6));
      _mm256_store_si256(reinterpret_cast<__m256i*>(targets + 8), _mm256_slli_epi32(second, 6));
#pragma GCC unroll 16
      for (int j = 0; j < 16; ++j) __builtin_prefetch(a.base + targets[j], 1, 3);
    }
  }
}

namespace {

// For the buckets at byte offsets `at`: bit j set where slot j's checksum
// equals the lane's (the first 14 bytes, as four 32-bit gathers); head3 gets
// the last of them (bytes 12-15: the seventh checksum, the recency byte).
inline __m256i slotHits(const uint8_t* base, __m256i at, __m256i checksum, __m256i& head3) {
  const __m256i key = _mm256_or_si256(checksum, _mm256_slli_epi32(checksum, 16));
  const __m256i one = _mm256_set1_epi32(1);
  __m256i hits = _mm256_setzero_si256();
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    const __m256i head = gatherBucketBytes(base + 4 * k, at);
    if (k == 3) head3 = head;
    __m256i same = _mm256_cmpeq_epi16(head, key);
    // Bytes 14 and 15 (the recency byte and a slot byte) are no checksum.
    if (k == 3) same = _mm256_and_si256(same, _mm256_set1_epi32(0xFFFF));
    hits = _mm256_or_si256(hits, _mm256_slli_epi32(_mm256_and_si256(same, one), 2 * k));
    hits = _mm256_or_si256(hits, _mm256_slli_epi32(_mm256_srli_epi32(same, 31), 2 * k + 1));
  }
  return hits;
}

// The lowest set bit of each lane's hits: the exponent of that bit as a
// float (below 0 where there is none).
inline __m256i lowestSlot(__m256i hits) {
  const __m256i lowestBit = _mm256_and_si256(hits, _mm256_sub_epi32(_mm256_setzero_si256(), hits));
  return _mm256_sub_epi32(_mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(lowestBit)), 23), _mm256_set1_epi32(127));
}

}  // namespace


void peekFillsAvx2(const HashedMapStep& step) {
  const HashedMapStep a = step;
  // Each context's checksum: the upper 16 bits of its spread value with the
  // low k cleared, plus its number when k is not 0; and the bucket of its
  // bit-0 lookup. (Lanes past the last context are scratch.)
  const __m128i k = _mm_cvtsi32_si128(a.checksumIndexBits);
  const __m256i numbered = _mm256_set1_epi32(a.checksumIndexBits != 0 ? -1 : 0);
  const __m256i word = _mm256_set1_epi32(0xFFFF);
  const __m256i one = _mm256_set1_epi32(1);
  const auto* const buckets = reinterpret_cast<const ContextBucket*>(a.base);
  for (int g = 0; g < a.contexts; g += 8) {
    const __m256i h = _mm256_load_si256(reinterpret_cast<const __m256i*>(a.lanes[LaneBlock::kHash] + g));
    const __m256i index = _mm256_load_si256(reinterpret_cast<const __m256i*>(a.contextIndex + g));
    const __m256i top = _mm256_sll_epi32(_mm256_srl_epi32(_mm256_srli_epi32(h, 16), k), k);
    const __m256i checksum = _mm256_and_si256(_mm256_add_epi32(top, _mm256_and_si256(index, numbered)), word);
    _mm256_store_si256(reinterpret_cast<__m256i*>(a.lanes[LaneBlock::kChecksum] + g), checksum);
    const __m256i first = _mm256_load_si256(reinterpret_cast<const __m256i*>(a.lanes[LaneBlock::kFirstBucket] + g));
    const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(a.lanes[LaneBlock::kBucketMask] + g));
    uint32_t* const bucket = a.lanes[LaneBlock::kLookupBucket] + g;
    _mm256_store_si256(reinterpret_cast<__m256i*>(bucket),
                       _mm256_add_epi32(first, _mm256_and_si256(_mm256_add_epi32(h, one), mask)));
    // A read-only peek at the slot each lookup will find (the lowest
    // matching one): a context met once before (run count 2) will also
    // fill two buckets, so fetch them too.
    __m256i head3;
    const __m256i at = _mm256_slli_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(bucket)), 6);
    const __m256i hits = slotHits(a.base, at, checksum, head3);
    // (Slot 0 where none matches, so that the gather stays in the bucket.)
    const __m256i j = _mm256_max_epi32(lowestSlot(hits), _mm256_setzero_si256());
    const __m256i slotAt = _mm256_add_epi32(at, _mm256_add_epi32(_mm256_set1_epi32(15 + 3), _mm256_mullo_epi32(j, _mm256_set1_epi32(7))));
    const __m256i run = gatherBucketBytes(a.base, slotAt);
    const __m256i met = _mm256_andnot_si256(_mm256_cmpeq_epi32(hits, _mm256_setzero_si256()),
                                            _mm256_cmpeq_epi32(_mm256_and_si256(run, _mm256_set1_epi32(255)), _mm256_set1_epi32(2)));
    const int count = a.contexts - g < 8 ? a.contexts - g : 8;
    unsigned fills = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(met))) & ((1u << count) - 1);
    if (fills == 0) continue;
    alignas(32) uint32_t last[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(last), run);
    for (; fills != 0; fills &= fills - 1) {
      const int l = __builtin_ctz(fills), i = g + l;
      const uint32_t c = ((last[l] >> 8) & 255) + 256u;
      const uint32_t x = a.lanes.at(LaneBlock::kHash, i);
      const uint32_t first = a.lanes.at(LaneBlock::kFirstBucket, i), mask = a.lanes.at(LaneBlock::kBucketMask, i);
      __builtin_prefetch(&buckets[first + ((x + (c >> 6)) & mask)], 1, 3);
      __builtin_prefetch(&buckets[first + ((x + (c >> 3)) & mask)], 1, 3);
    }
  }
}

namespace {

// Three vectors of eight 32-bit values as u0 v0 w0 u1 v1 w1 ... u7 v7 w7.
inline void interleaveThree(int16_t* dst, __m256i u, __m256i v, __m256i w) {
  __m256i* d = reinterpret_cast<__m256i*>(dst);
  const __m256i uA = _mm256_permutevar8x32_epi32(u, _mm256_setr_epi32(0, 0, 0, 1, 0, 0, 2, 0));
  const __m256i vA = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 0, 0, 0, 1, 0, 0, 2));
  const __m256i wA = _mm256_permutevar8x32_epi32(w, _mm256_setr_epi32(0, 0, 0, 0, 0, 1, 0, 0));
  _mm256_storeu_si256(d, _mm256_blend_epi32(_mm256_blend_epi32(uA, vA, 0x92), wA, 0x24));
  const __m256i uB = _mm256_permutevar8x32_epi32(u, _mm256_setr_epi32(0, 3, 0, 0, 4, 0, 0, 5));
  const __m256i vB = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 0, 3, 0, 0, 4, 0, 0));
  const __m256i wB = _mm256_permutevar8x32_epi32(w, _mm256_setr_epi32(2, 0, 0, 3, 0, 0, 4, 0));
  _mm256_storeu_si256(d + 1, _mm256_blend_epi32(_mm256_blend_epi32(uB, vB, 0x24), wB, 0x49));
  const __m256i uC = _mm256_permutevar8x32_epi32(u, _mm256_setr_epi32(0, 0, 6, 0, 0, 7, 0, 0));
  const __m256i vC = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(5, 0, 0, 6, 0, 0, 7, 0));
  const __m256i wC = _mm256_permutevar8x32_epi32(w, _mm256_setr_epi32(0, 5, 0, 0, 6, 0, 0, 7));
  _mm256_storeu_si256(d + 2, _mm256_blend_epi32(_mm256_blend_epi32(uC, vC, 0x49), wC, 0x92));
}

// table[index[k]] = value[k] (16 bits) for the eight elements, in order.
// (Both from memory: an index taken into a 64-bit register as it is needs
// no sign extension.)
inline void storeEntries(uint16_t* table, __m256i index, __m256i value) {
  alignas(32) uint32_t at[8];
  alignas(32) uint32_t entry[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(at), index);
  _mm256_store_si256(reinterpret_cast<__m256i*>(entry), value);
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) table[at[k]] = static_cast<uint16_t>(entry[k]);
}

// Two 16-bit values per 32-bit element: lo in the low half, hi above.
inline __m256i pairUp(__m256i lo, __m256i hi) { return _mm256_blend_epi16(lo, _mm256_slli_epi32(hi, 16), 0xAA); }

}  // namespace

namespace {

// Five inputs per context: the six-input order without 2 q - 255, from the
// pairs (run, stretch), the signed stretch and the pair of the last two.
// Context k's first four inputs go as one 8-byte store at dst + 5 k, its
// fifth as a 2-byte store after them.
inline void storeCompact(int16_t* dst, __m256i runStretch, __m256i signedStretch, __m256i lastTwo) {
  const __m256i middle = _mm256_or_si256(_mm256_and_si256(signedStretch, _mm256_set1_epi32(0xFFFF)), _mm256_slli_epi32(lastTwo, 16));
  // Contexts 0, 1 | 4, 5 and 2, 3 | 6, 7 as 64-bit elements.
  const __m256i lo = _mm256_unpacklo_epi32(runStretch, middle);
  const __m256i hi = _mm256_unpackhi_epi32(runStretch, middle);
  const __m128i first[4] = {_mm256_castsi256_si128(lo), _mm256_castsi256_si128(hi), _mm256_extracti128_si256(lo, 1),
                            _mm256_extracti128_si256(hi, 1)};
  const __m128i fifth[2] = {_mm256_castsi256_si128(lastTwo), _mm256_extracti128_si256(lastTwo, 1)};
#pragma GCC unroll 4
  for (int k = 0; k < 8; k += 2) {
    const __m128i pair = first[k / 2];
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 5 * k), pair);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 5 * k + 5), _mm_unpackhi_epi64(pair, pair));
  }
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    const __m128i v = fifth[k / 4];
    int16_t b;
    switch (k % 4) {
      case 0: b = static_cast<int16_t>(_mm_extract_epi16(v, 1)); break;
      case 1: b = static_cast<int16_t>(_mm_extract_epi16(v, 3)); break;
      case 2: b = static_cast<int16_t>(_mm_extract_epi16(v, 5)); break;
      default: b = static_cast<int16_t>(_mm_extract_epi16(v, 7)); break;
    }
    std::memcpy(dst + 5 * k + 4, &b, 2);
  }
}

template <bool kIndexed>
int addStateInputsAvx2(const HashedMapStep& step) {
  // A copy: the stores through its pointers could alias the step's fields.
  const HashedMapStep a = step;
  const __m256i target = _mm256_set1_epi32(a.bit ? 65790 : 0);
  const __m256i word = opaque(_mm256_set1_epi32(0xFFFF));
  const __m256i low = opaque(_mm256_set1_epi32(255));
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i one = opaque(_mm256_set1_epi32(1));
  // The last byte sits in bits 8-15 of the run bytes: shifted by 8 + 7 - pos.
  const __m128i runShift = _mm_cvtsi32_si128(15 - a.bitPosition);
  const __m256i runExpect = _mm256_set1_epi32(static_cast<int>(2 * (a.partialByte - (1u << a.bitPosition))));
  const int* const table = reinterpret_cast<const int*>(a.probabilities);
  int known = 0;
  for (int g = 0; g < a.contexts; g += 8) {
    const int count = a.contexts - g < 8 ? a.contexts - g : 8;
    const __m256i s = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a.stateNow + g)));
    const __m256i current = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a.currentStates + g));
    const __m256i row = _mm256_slli_epi32(_mm256_add_epi32(lane, _mm256_set1_epi32(g)), 8);
    // Each row learns the bit just coded at the state it used last ...
    const __m256i learnAt = _mm256_add_epi32(row, current);
    const __m256i t = _mm256_and_si256(_mm256_i32gather_epi32(table, learnAt, 2), word);
    const __m256i learned = _mm256_add_epi32(t, _mm256_srai_epi32(_mm256_sub_epi32(target, t), 8));
    // ... and gives the probability of the new state (the learned entry
    // when it is the same state).
    const __m256i readAt = _mm256_add_epi32(row, s);
    const __m256i stored = _mm256_and_si256(_mm256_i32gather_epi32(table, readAt, 2), word);
    const __m256i entry = _mm256_blendv_epi8(stored, learned, _mm256_cmpeq_epi32(s, current));
    // Rows and states past the last context are scratch: all eight are stored.
    storeEntries(a.probabilities, learnAt, learned);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(a.currentStates + g), s);
    if (a.countKnown) {
      const __m256i valid = _mm256_cmpgt_epi32(_mm256_set1_epi32(count), lane);
      known += count - __builtin_popcount(static_cast<unsigned>(
                           _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_and_si256(_mm256_cmpeq_epi32(s, _mm256_setzero_si256()), valid)))));
    }

    const __m256i p = _mm256_srli_epi32(entry, 4);
    const __m256i q = _mm256_srli_epi32(p, 4);
    const __m256i st = gatherInt16(a.stretchQuarter, p);
    // The state's kind (times 256) and factor, then the last two inputs
    // as one pair by kind and q.
    const __m256i kind = _mm256_i32gather_epi32(a.kindInputs, s, 4);
    const __m256i factor = _mm256_srai_epi32(_mm256_slli_epi32(kind, 24), 24);
    const __m256i lastTwo = _mm256_i32gather_epi32(reinterpret_cast<const int*>(a.lastTwoInputs), _mm256_add_epi32(_mm256_andnot_si256(low, kind), q), 4);
    // Run input: the last byte v agrees with the bits so far when
    // (v >> runBit) ^ runExpect is 0 or 1; n is the run count.
    const __m256i runBytes = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a.runNow + g)));
    const __m256i n = _mm256_and_si256(runBytes, low);
    const __m256i d = _mm256_xor_si256(_mm256_srl_epi32(runBytes, runShift), runExpect);
    const __m256i agrees = _mm256_cmpeq_epi32(_mm256_srli_epi32(d, 1), _mm256_setzero_si256());
    const __m256i index = _mm256_add_epi32(_mm256_add_epi32(n, n), _mm256_and_si256(d, one));
    const __m256i run = _mm256_and_si256(gatherInt16(a.runInput, index), agrees);
    const __m256i x1 = _mm256_sub_epi32(_mm256_add_epi32(q, q), low);
    const __m256i x2 = _mm256_sign_epi32(st, factor);
    // Contexts past the last land in the mixer's spare room.
    if (kIndexed && a.pairBlocks) {
      // Three blocks of count pairs (the last block's scratch past the end).
      int16_t* const dst = a.out + g * 6;
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), pairUp(run, st));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * count), pairUp(x1, x2));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * count), lastTwo);
    } else if (kIndexed)
      interleaveThree(a.out + g * 6, pairUp(run, st), pairUp(x1, x2), lastTwo);
    else
      storeCompact(a.out + g * 5, pairUp(run, st), x2, lastTwo);
  }
  return known;
}

}  // namespace

int addInputsAvx2(const HashedMapStep& a) { return addStateInputsAvx2<true>(a); }

int addCompactInputsAvx2(const HashedMapStep& a) { return addStateInputsAvx2<false>(a); }

}  // namespace nuvok
