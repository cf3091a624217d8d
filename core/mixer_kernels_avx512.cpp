// AVX-512BW mixer kernels: 32 weights per step, and the last 8, 16 or 24
// (n is always a multiple of 8 after rounding) through a lane mask. Masked
// loads read zeros in the lanes left out, whose pair sums are then 0 and add
// nothing; masked stores leave the weights past n untouched. The pair sums
// come from vpmaddwd, wrapping modulo 2^32 as the reference does; the total
// is a sum modulo 2^32, so the order of the lanes changes nothing.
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

#include "core/mixer_kernels.h"
#include "core/mixer_row_groups.h"

namespace nuvok {

namespace {

// The lanes of the last step: n - i is 8, 16 or 24 (or 0: no lane).
inline __mmask32 tailMask(int left) { return static_cast<__mmask32>((1u << left) - 1u); }

inline __m512i load(const int16_t* p) { return _mm512_loadu_si512(p); }
inline __m512i loadTail(const int16_t* p, __mmask32 m) { return _mm512_maskz_loadu_epi16(m, p); }

// The pair sums of one step, each shifted right arithmetically by 8.
inline __m512i pairSums(__m512i a, __m512i b) { return _mm512_srai_epi32(_mm512_madd_epi16(a, b), 8); }

// The sum of the 16 lanes modulo 2^32.
inline int laneSum(__m512i v) {
  const __m256i h = _mm256_add_epi32(_mm512_castsi512_si256(v), _mm512_extracti64x4_epi64(v, 1));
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

}  // namespace

int dotProductAvx512(const int16_t* t, const int16_t* w, int n) {
  n = (n + 7) & ~7;
  __m512i sum0 = _mm512_setzero_si512();
  __m512i sum1 = _mm512_setzero_si512();
  int i = 0;
  for (; i + 64 <= n; i += 64) {
    sum0 = _mm512_add_epi32(sum0, pairSums(load(t + i), load(w + i)));
    sum1 = _mm512_add_epi32(sum1, pairSums(load(t + i + 32), load(w + i + 32)));
  }
  if (i + 32 <= n) {
    sum0 = _mm512_add_epi32(sum0, pairSums(load(t + i), load(w + i)));
    i += 32;
  }
  if (i < n) {
    const __mmask32 m = tailMask(n - i);
    sum1 = _mm512_add_epi32(sum1, pairSums(loadTail(t + i, m), loadTail(w + i, m)));
  }
  return laneSum(_mm512_add_epi32(sum0, sum1));
}

void trainWeightsAvx512(const int16_t* t, int16_t* w, int n, int err) {
  n = (n + 7) & ~7;
  const __m512i e = _mm512_set1_epi16(static_cast<int16_t>(err));
  const __m512i one = _mm512_set1_epi16(1);
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m512i a = load(t + i);
    _mm512_storeu_si512(w + i, trainStep(_mm512_adds_epi16(a, a), load(w + i), e, one));
  }
  if (i < n) {
    const __mmask32 m = tailMask(n - i);
    const __m512i a = loadTail(t + i, m);
    _mm512_mask_storeu_epi16(w + i, m, trainStep(_mm512_adds_epi16(a, a), loadTail(w + i, m), e, one));
  }
}

namespace {

// R sets at once, 32 inputs per step and a masked tail; each set's sum is
// kept apart (modulo 2^32, so the grouping changes nothing).
template <int R>
void dotRows(const int16_t* t, int16_t* const* w, int* out, int n) {
  __m512i sum[R];
  const int16_t* row[R];
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r) sum[r] = _mm512_setzero_si512(), row[r] = w[r];
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m512i a = load(t + i);
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) sum[r] = _mm512_add_epi32(sum[r], pairSums(a, load(row[r] + i)));
  }
  if (i < n) {
    const __mmask32 m = tailMask(n - i);
    const __m512i a = loadTail(t + i, m);
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) sum[r] = _mm512_add_epi32(sum[r], pairSums(a, loadTail(row[r] + i, m)));
  }
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r) out[r] = laneSum(sum[r]);
}

// R sets at once: sat16(2 t) once per step, then each set in order (a set
// given twice is loaded again after its first store).
template <int R>
void trainRows(const int16_t* t, int16_t* const* w, const int* err, int n) {
  __m512i e[R];
  int16_t* row[R];
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r) e[r] = _mm512_set1_epi16(static_cast<int16_t>(err[r])), row[r] = w[r];
  const __m512i one = _mm512_set1_epi16(1);
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    __m512i a = load(t + i);
    a = _mm512_adds_epi16(a, a);
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) _mm512_storeu_si512(row[r] + i, trainStep(a, load(row[r] + i), e[r], one));
  }
  if (i < n) {
    const __mmask32 m = tailMask(n - i);
    __m512i a = loadTail(t + i, m);
    a = _mm512_adds_epi16(a, a);
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r)
      _mm512_mask_storeu_epi16(row[r] + i, m, trainStep(a, loadTail(row[r] + i, m), e[r], one));
  }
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
