// AVX-512BW mixer kernels: 32 weights per 512-bit step. The weight sets are
// only 16-byte aligned, and a 64-byte store that straddles two cache lines
// costs more than the wide step saves, so each pass starts with a head of 0,
// 8, 16 or 24 weights that brings the (first) set to a 64-byte boundary, and
// ends with the 8, 16 or 24 left over (n is always a multiple of 8 after
// rounding). Head and tail use one 256-bit and/or one 128-bit step, never a
// masked store: this processor runs those slowly, and a later load of the
// same weights cannot take the value from a masked store in flight.
//
// Every part is a multiple of 8 elements, so the pairs (2k, 2k + 1) stay
// together. The pair sums come from vpmaddwd, wrapping modulo 2^32 as the
// reference does; the total is a sum modulo 2^32, so the order of the lanes
// changes nothing.
//
// Nothing here calls an inline function of a shared header: compiled in this
// file, it could end up as the copy that baseline code calls (the walk over
// groups of sets has internal linkage, one copy per file).

// This compiler's 512-bit intrinsics start some results from a deliberately
// undefined register and then warn about it inside its own header.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <cstdint>

#include "core/mixer_kernels.h"
#include "core/mixer_row_groups.h"

namespace nuvok {

namespace {

// Weights before the next 64-byte boundary of w, rounded down to a multiple
// of 8 (all of them when w is 16-byte aligned), at most n.
inline int headLength(const int16_t* w, int n) {
  const int head = static_cast<int>((0 - reinterpret_cast<uintptr_t>(w)) & 63) / 16 * 8;
  return head < n ? head : n;
}

inline __m512i load(const int16_t* p) { return _mm512_loadu_si512(p); }
inline __m256i load256(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline __m128i load128(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The pair sums of one step, each shifted right arithmetically by 8.
inline __m512i pairSums(__m512i a, __m512i b) { return _mm512_srai_epi32(_mm512_madd_epi16(a, b), 8); }

// The pair sums of a part of 0, 8, 16 or 24 elements, added to s.
inline __m256i narrowPairSums(const int16_t* t, const int16_t* w, int length, __m256i s) {
  if (length & 16) {
    s = _mm256_add_epi32(s, _mm256_srai_epi32(_mm256_madd_epi16(load256(t), load256(w)), 8));
    t += 16, w += 16;
  }
  if (length & 8) {
    const __m128i p = _mm_srai_epi32(_mm_madd_epi16(load128(t), load128(w)), 8);
    s = _mm256_add_epi32(s, _mm256_zextsi128_si256(p));
  }
  return s;
}

// The sum of all lanes of a and b modulo 2^32.
inline int laneSum(__m512i a, __m256i b) {
  const __m256i h = _mm256_add_epi32(_mm256_add_epi32(_mm512_castsi512_si256(a), _mm512_extracti64x4_epi64(a, 1)), b);
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return _mm_cvtsi128_si32(s);
}

// One step of training for 32 weights, given a2 = sat16(2 t):
// w = sat16(w + ((mulhi(a2, e) + 1) >> 1)).
inline __m512i trainStep(__m512i a2, __m512i w, __m512i e, __m512i one) {
  const __m512i c = _mm512_srai_epi16(_mm512_adds_epi16(_mm512_mulhi_epi16(a2, e), one), 1);
  return _mm512_adds_epi16(w, c);
}

// The same for a part of 0, 8, 16 or 24 weights; e holds err in every lane.
inline void narrowTrain(const int16_t* t, int16_t* w, int length, __m512i e) {
  if (length & 16) {
    const __m256i a = load256(t);
    __m256i c = _mm256_mulhi_epi16(_mm256_adds_epi16(a, a), _mm512_castsi512_si256(e));
    c = _mm256_srai_epi16(_mm256_adds_epi16(c, _mm256_set1_epi16(1)), 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(w), _mm256_adds_epi16(load256(w), c));
    t += 16, w += 16;
  }
  if (length & 8) {
    const __m128i a = load128(t);
    __m128i c = _mm_mulhi_epi16(_mm_adds_epi16(a, a), _mm512_castsi512_si128(e));
    c = _mm_srai_epi16(_mm_adds_epi16(c, _mm_set1_epi16(1)), 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_adds_epi16(load128(w), c));
  }
}

}  // namespace

int dotProductAvx512(const int16_t* t, const int16_t* w, int n) {
  n = (n + 7) & ~7;
  int i = headLength(w, n);
  __m256i narrow = narrowPairSums(t, w, i, _mm256_setzero_si256());
  __m512i sum0 = _mm512_setzero_si512();
  __m512i sum1 = _mm512_setzero_si512();
  for (; i + 64 <= n; i += 64) {
    sum0 = _mm512_add_epi32(sum0, pairSums(load(t + i), load(w + i)));
    sum1 = _mm512_add_epi32(sum1, pairSums(load(t + i + 32), load(w + i + 32)));
  }
  if (i + 32 <= n) {
    sum0 = _mm512_add_epi32(sum0, pairSums(load(t + i), load(w + i)));
    i += 32;
  }
  narrow = narrowPairSums(t + i, w + i, n - i, narrow);
  return laneSum(_mm512_add_epi32(sum0, sum1), narrow);
}

void trainWeightsAvx512(const int16_t* t, int16_t* w, int n, int err) {
  n = (n + 7) & ~7;
  const __m512i e = _mm512_set1_epi16(static_cast<int16_t>(err));
  const __m512i one = _mm512_set1_epi16(1);
  int i = headLength(w, n);
  narrowTrain(t, w, i, e);
  for (; i + 32 <= n; i += 32) {
    const __m512i a = load(t + i);
    _mm512_storeu_si512(w + i, trainStep(_mm512_adds_epi16(a, a), load(w + i), e, one));
  }
  narrowTrain(t + i, w + i, n - i, e);
}

namespace {

// R sets at once, aligned as the first one is; each set's sum is kept apart
// (modulo 2^32, so the grouping changes nothing). Head and tail come first,
// as the sums' start: with nothing left after the loop, the compiler keeps
// each sum in one register instead of copying it every step.
template <int R>
void dotRows(const int16_t* t, int16_t* const* w, int* out, int n) {
  __m512i sum[R];
  const int16_t* row[R];
  const int head = headLength(w[0], n);
  const int tail = head + ((n - head) & ~31);
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r) {
    row[r] = w[r];
    const __m256i narrow = narrowPairSums(t, row[r], head, _mm256_setzero_si256());
    sum[r] = _mm512_zextsi256_si512(narrowPairSums(t + tail, row[r] + tail, n - tail, narrow));
  }
  for (int i = head; i < tail; i += 32) {
    const __m512i a = load(t + i);
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) sum[r] = _mm512_add_epi32(sum[r], pairSums(a, load(row[r] + i)));
  }
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r) out[r] = laneSum(sum[r], _mm256_setzero_si256());
}

// R sets at once, aligned as the first one is: sat16(2 t) once per step,
// then each set in order (a set given twice is loaded again after its first
// store, in the head and tail as in every step).
template <int R>
void trainRows(const int16_t* t, int16_t* const* w, const int* err, int n) {
  __m512i e[R];
  int16_t* row[R];
  const int head = headLength(w[0], n);
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r) {
    row[r] = w[r];
    e[r] = _mm512_set1_epi16(static_cast<int16_t>(err[r]));
    narrowTrain(t, row[r], head, e[r]);
  }
  const __m512i one = _mm512_set1_epi16(1);
  int i = head;
  for (; i + 32 <= n; i += 32) {
    __m512i a = load(t + i);
    a = _mm512_adds_epi16(a, a);
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) _mm512_storeu_si512(row[r] + i, trainStep(a, load(row[r] + i), e[r], one));
  }
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r) narrowTrain(t + i, row[r] + i, n - i, e[r]);
}

}  // namespace

void dotProductRowsAvx512(const int16_t* t, int16_t* const* w, int* out, int rows, int n) {
  n = (n + 7) & ~7;
  forRowGroups(rows, [&](auto size, int first) { dotRows<decltype(size)::value>(t, w + first, out + first, n); });
}

void trainWeightsRowsAvx512(const int16_t* t, int16_t* const* w, const int* err, int rows, int n) {
  n = (n + 7) & ~7;
  forRowGroups(rows, [&](auto size, int first) { trainRows<decltype(size)::value>(t, w + first, err + first, n); });
}

}  // namespace nuvok
