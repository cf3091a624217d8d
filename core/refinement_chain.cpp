#include "core/refinement_chain.h"

#include <cstring>

#include "core/byte_state.h"
#include "core/mixer_kernels.h"
#include "core/tables.h"

#if NUVOK_SSE2_FORMS
#include <emmintrin.h>
#define NUVOK_REFINER_SSE2 1
#endif

namespace nuvok {

namespace {
constexpr uint32_t K1 = 30005491u;
constexpr uint32_t K2 = 110002499u;
constexpr uint32_t K3 = 50004239u;

// learn(rate, target(bit, rate)) of four refiners at once, given their last
// pairs. In 16-bit lanes: with x the entry after a 0 and 65535 minus it
// after a 1, the entry moves to x - ceil(x / 2^rate) (the same, as the
// target is 0 or 65536 + 2^rate - 2), complemented back after a 1.
[[gnu::always_inline]] inline void learnFour(uint16_t* const pairs[4], int rate, int bit) {
#ifdef NUVOK_REFINER_SSE2
  const auto load = [](const uint16_t* pair) {
    int v;
    std::memcpy(&v, pair, sizeof v);
    return _mm_cvtsi32_si128(v);
  };
  const auto store = [](uint16_t* pair, __m128i lane) {
    const int v = _mm_cvtsi128_si32(lane);
    std::memcpy(pair, &v, sizeof v);
  };
  const __m128i mask = _mm_set1_epi16(static_cast<int16_t>(-bit));
  const __m128i x = _mm_xor_si128(_mm_unpacklo_epi64(_mm_unpacklo_epi32(load(pairs[0]), load(pairs[1])),
                                                     _mm_unpacklo_epi32(load(pairs[2]), load(pairs[3]))),
                                  mask);
  const __m128i floor = _mm_srl_epi16(x, _mm_cvtsi32_si128(rate));
  const __m128i exact =
      _mm_cmpeq_epi16(_mm_and_si128(x, _mm_set1_epi16(static_cast<int16_t>((1 << rate) - 1))), _mm_setzero_si128());
  const __m128i ceil = _mm_add_epi16(floor, _mm_andnot_si128(exact, _mm_set1_epi16(1)));
  const __m128i y = _mm_xor_si128(_mm_sub_epi16(x, ceil), mask);
  store(pairs[0], y);
  store(pairs[1], _mm_shuffle_epi32(y, 1));
  store(pairs[2], _mm_shuffle_epi32(y, 2));
  store(pairs[3], _mm_shuffle_epi32(y, 3));
#else
  const int g = ProbabilityRefiner::target(bit, rate);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 2; ++j) pairs[i][j] = static_cast<uint16_t>(pairs[i][j] + ((g - pairs[i][j]) >> rate));
#endif
}

// The part of the miss score that bits 0-6 of the miss history give.
struct MissWeights {
  uint8_t w[128] = {};
  constexpr MissWeights() {
    constexpr int t1[4] = {0, 4, 3, 7};
    constexpr int t2[4] = {0, 6, 6, 12};
    for (int m = 0; m < 128; ++m)
      w[m] = static_cast<uint8_t>(t1[(m >> 5) & 3] + t2[(m >> 3) & 3] + t2[(m >> 1) & 3] + 1 + (m & 1 ? 8 : 0));
  }
};
constexpr MissWeights missWeights;
}  // namespace

RefinementChain::RefinementChain(EngineState& engine)
    : bs_(engine.byteState),
      refinerA_(engine, kContexts[0]),
      refinerB_(engine, kContexts[1]),
      refinerC_(engine, kContexts[2]),
      refinerD_(engine, kContexts[3]),
      refinerE_(engine, kContexts[4]),
      refinerF_(engine, kContexts[5]),
      byteC_(byteContextC()),
      byteD_(byteContextD()) {}

int64_t RefinementChain::accountedBytes() {
  int64_t bytes = 0;
  for (const int contexts : kContexts) bytes += ProbabilityRefiner::accountedBytes(contexts);
  return bytes;
}

int RefinementChain::missScore() const {
  const int s = (missWeights.w[bs_.missHistory & 127] + bs_.missCount) / 2;
  return s > 9 ? 9 : s;
}

// contextD() but for the bits of the current byte (the same for all of them).
uint32_t RefinementChain::byteContextD() const {
  const ByteState& bs = bs_;
  const uint32_t a = (bs.doubledPunctBytes >> 8) & 0xFF;
  const uint32_t u = (bs.doubledPunctBytes >> 16) & 0x80FF;
  const uint32_t c1 = static_cast<uint32_t>(bs.recentBytes[1]);
  const uint32_t h = a * K1 + c1 * K2 + u * K3;
  uint32_t x = ((h >> 5) & 0x1FFFF0) ^ (u & 0x80F0);
  x = (x >> 1) ^ ((c1 ^ a) & 0xFFFF8);
  return (x >> 3) ^ (h & 0x1FFFF);
}

uint32_t RefinementChain::contextD() const {
  return byteContextD() ^ (static_cast<uint32_t>(bs_.partialByte) * 2);
}

uint32_t RefinementChain::contextB() const {
  const ByteState& bs = bs_;
  const uint32_t a = bs.weakHistory & 0x7FF;
  const uint32_t h = a * K1 + 0xBB29A388u;
  return ((((h >> 6) & 0x3FFF8) ^ ((a ^ 0xFFFFFFE7u) & 0x3FFF8)) >> 3) ^
         (static_cast<uint32_t>(bs.partialByte) << 3) ^ (h & 0x7FFF);
}

uint32_t RefinementChain::contextE() const {
  const ByteState& bs = bs_;
  const uint32_t pb = static_cast<uint32_t>(bs.partialByte);
  const uint32_t a = bs.markedClassHistory & 0xFFFFF;
  const uint32_t h = a * K1 + pb * K2 - K3;
  return ((((pb ^ a) & 0x7FFF8) ^ (((~h) >> 6) & 0x7FFF8)) >> 3) ^ (h & 0xFFFF);
}

// contextC() but for the bits of the current byte.
uint32_t RefinementChain::byteContextC() const {
  const uint32_t a = bs_.doubledPunctBytes & 0x80FFFF;
  const uint32_t h = a * K1 + 0x799896EAu;
  return ((((h >> 6) & 0x3FFF8) ^ ((a ^ 0xFFFFFFEFu) & 0x3FFF8)) >> 3) ^ (h & 0x7FFF);
}

uint32_t RefinementChain::contextC() const {
  return byteContextC() ^ (static_cast<uint32_t>(bs_.partialByte) << 5);
}

uint32_t RefinementChain::contextF() const {
  const ByteState& bs = bs_;
  const uint32_t m = static_cast<uint32_t>(missScore());
  const uint32_t a = bs.doubledPunctBytes & 0x80FF;
  const uint32_t h = a * K1 + m * K2 - K3;
  return (((((~h) >> 6) & 0x7FFF8) ^ ((m ^ a) & 0x7FFF8)) >> 3) ^ (h & 0xFFFF) ^
         (static_cast<uint32_t>(bs.partialByte) << 2);
}

void RefinementChain::prefetch() {
  // The parts of C and D that only change with a byte (every byte enters
  // the byte state at bit position 0).
  if (bs_.bitPosition == 0) {
    byteC_ = byteContextC();
    byteD_ = byteContextD();
  }
  const uint32_t partial = static_cast<uint32_t>(bs_.partialByte);
  rows_[0] = refinerB_.row(static_cast<int>(contextB()));
  rows_[1] = refinerC_.row(static_cast<int>(byteC_ ^ (partial << 5)));
  rows_[2] = refinerD_.row(static_cast<int>(byteD_ ^ (partial * 2)));
  rows_[3] = refinerE_.row(static_cast<int>(contextE()));
  rows_[4] = refinerF_.row(static_cast<int>(contextF()));
  ProbabilityRefiner::prefetchRow(rows_[0]);
  ProbabilityRefiner::prefetchRow(rows_[1]);
  ProbabilityRefiner::prefetchRow(rows_[2]);
  ProbabilityRefiner::prefetchRow(rows_[3]);
  ProbabilityRefiner::prefetchRow(rows_[4]);
}

int RefinementChain::refinePrefetched(int p) {
  const ByteState& bs = bs_;
  int r = 6;
  if (bs.bytesCoded > 0x380000u) ++r;
  if (bs.bytesCoded > 0xE00000u) ++r;
  // D, E, C and F learn the bit just coded at rate r together (each has
  // its own table, so before any of them predicts changes nothing), A and B
  // each at its own rate.
  const int bit = bs.currentBit;
  uint16_t* const pairs[4] = {refinerD_.lastPair(), refinerE_.lastPair(), refinerC_.lastPair(),
                              refinerF_.lastPair()};
  learnFour(pairs, r, bit);
  const int a = refinerA_.refine(logit(p), refinerA_.row(bs.partialByte), 3, ProbabilityRefiner::target(bit, 3));
  const int p1 = (a + 7 * p + 4) >> 3;
  const int d = refinerD_.predict(logit(p1), rows_[2]);
  const int b = refinerB_.refine(logit(p), rows_[0], r + 1, ProbabilityRefiner::target(bit, r + 1));
  const int e = refinerE_.predict(logit(b), rows_[3]);
  const int c = refinerC_.predict(logit(p), rows_[1]);
  const int f = refinerF_.predict(logit(d), rows_[4]);
  if ((bs.missHistory & 0xFF) == 0) return (5 * d + 12 * e + 4 * c + 11 * f + 16) >> 5;
  return (d + 11 * e + 6 * c + 14 * f + 16) >> 5;
}

}  // namespace nuvok
