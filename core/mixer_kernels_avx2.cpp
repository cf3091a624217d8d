// AVX2 mixer kernels: 32 weights per step, then 16, then an 8-wide tail (n is
// always a multiple of 8 after rounding). The pair sums come from vpmaddwd,
// wrapping modulo 2^32 as the reference does; the total is a sum modulo 2^32,
// so splitting it over two accumulators changes nothing.
#include <immintrin.h>

#include "core/mixer_kernels.h"
#include "core/mixer_row_groups.h"

namespace nuvok {

int dotProductAvx2(const int16_t* t, const int16_t* w, int n) {
  n = (n + 7) & ~7;
  __m256i sum0 = _mm256_setzero_si256();
  __m256i sum1 = _mm256_setzero_si256();
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i));
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i));
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i + 16));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i + 16));
    sum0 = _mm256_add_epi32(sum0, _mm256_srai_epi32(_mm256_madd_epi16(a0, b0), 8));
    sum1 = _mm256_add_epi32(sum1, _mm256_srai_epi32(_mm256_madd_epi16(a1, b1), 8));
  }
  if (i + 16 <= n) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i));
    sum0 = _mm256_add_epi32(sum0, _mm256_srai_epi32(_mm256_madd_epi16(a, b), 8));
    i += 16;
  }
  const __m256i sum = _mm256_add_epi32(sum0, sum1);
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
  if (i < n) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i));
    s = _mm_add_epi32(s, _mm_srai_epi32(_mm_madd_epi16(a, b), 8));
  }
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return _mm_cvtsi128_si32(s);
}

namespace {

// One step of 16 weights: w = sat16(w + ((mulhi(sat16(2 t), e) + 1) >> 1)).
inline __m256i trainStep(__m256i a, __m256i w, __m256i e, __m256i one) {
  a = _mm256_adds_epi16(a, a);
  a = _mm256_mulhi_epi16(a, e);
  a = _mm256_adds_epi16(a, one);
  a = _mm256_srai_epi16(a, 1);
  return _mm256_adds_epi16(w, a);
}

}  // namespace

void trainWeightsAvx2(const int16_t* t, int16_t* w, int n, int err) {
  n = (n + 7) & ~7;
  const __m256i e = _mm256_set1_epi16(static_cast<int16_t>(err));
  const __m256i one = _mm256_set1_epi16(1);
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i));
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i));
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i + 16));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i + 16));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(w + i), trainStep(a0, b0, e, one));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(w + i + 16), trainStep(a1, b1, e, one));
  }
  if (i + 16 <= n) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(w + i), trainStep(a, b, e, one));
    i += 16;
  }
  if (i < n) {
    const __m128i e8 = _mm256_castsi256_si128(e);
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i));
    a = _mm_adds_epi16(a, a);
    a = _mm_mulhi_epi16(a, e8);
    a = _mm_adds_epi16(a, _mm256_castsi256_si128(one));
    a = _mm_srai_epi16(a, 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w + i), _mm_adds_epi16(b, a));
  }
}

namespace {

// out[r] = the sum of sum[r]'s eight lanes modulo 2^32, for r < R: four
// sums at a time by horizontal adds (each lane of the result is the total of
// one sum's two lanes in each half, then the halves are added).
template <int R>
inline void storeTotals(const __m256i* sum, int* out) {
#pragma GCC unroll 2
  for (int r = 0; r < R; r += 4) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i s1 = r + 1 < R ? sum[r + 1] : zero;
    const __m256i s2 = r + 2 < R ? sum[r + 2] : zero;
    const __m256i s3 = r + 3 < R ? sum[r + 3] : zero;
    const __m256i h = _mm256_hadd_epi32(_mm256_hadd_epi32(sum[r], s1), _mm256_hadd_epi32(s2, s3));
    const __m128i t = _mm_add_epi32(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
    const int left = R - r;
    if (left >= 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + r), t);
    } else {
      out[r] = _mm_cvtsi128_si32(t);
      if (left >= 2) out[r + 1] = _mm_extract_epi32(t, 1);
      if (left >= 3) out[r + 2] = _mm_extract_epi32(t, 2);
    }
  }
}

// R sets at once, 16 inputs per step and an 8-wide tail; each set's sum is
// kept apart (modulo 2^32, so the grouping changes nothing). The tail comes
// first, as the sums' start: with nothing left after the loop, the compiler
// keeps each sum in one register instead of copying it every step.
template <int R>
void dotRows(const int16_t* t, int16_t* const* w, int* out, int n) {
  __m256i sum[R];
  const int16_t* row[R];
  const int full = n & ~15;
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r) row[r] = w[r];
  if (full < n) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + full));
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row[r] + full));
      sum[r] = _mm256_zextsi128_si256(_mm_srai_epi32(_mm_madd_epi16(a, b), 8));
    }
  } else {
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) sum[r] = _mm256_setzero_si256();
  }
  for (int i = 0; i < full; i += 16) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i));
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row[r] + i));
      sum[r] = _mm256_add_epi32(sum[r], _mm256_srai_epi32(_mm256_madd_epi16(a, b), 8));
    }
  }
  storeTotals<R>(sum, out);
}

// R sets at once: sat16(2 t) once per step, then each set in order (a set
// given twice is loaded again after its first store).
template <int R>
void trainRows(const int16_t* t, int16_t* const* w, const int* err, int n) {
  __m256i e[R];
  int16_t* row[R];
#pragma GCC unroll 8
  for (int r = 0; r < R; ++r) e[r] = _mm256_set1_epi16(static_cast<int16_t>(err[r])), row[r] = w[r];
  const __m256i one = _mm256_set1_epi16(1);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i));
    a = _mm256_adds_epi16(a, a);
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
      __m256i* p = reinterpret_cast<__m256i*>(row[r] + i);
      __m256i c = _mm256_mulhi_epi16(a, e[r]);
      c = _mm256_srai_epi16(_mm256_adds_epi16(c, one), 1);
      _mm256_storeu_si256(p, _mm256_adds_epi16(_mm256_loadu_si256(p), c));
    }
  }
  if (i < n) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
    a = _mm_adds_epi16(a, a);
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
      __m128i* p = reinterpret_cast<__m128i*>(row[r] + i);
      __m128i c = _mm_mulhi_epi16(a, _mm256_castsi256_si128(e[r]));
      c = _mm_srai_epi16(_mm_adds_epi16(c, _mm256_castsi256_si128(one)), 1);
      _mm_storeu_si128(p, _mm_adds_epi16(_mm_loadu_si128(p), c));
    }
  }
}

}  // namespace

void dotProductRowsAvx2(const int16_t* t, int16_t* const* w, int* out, int rows, int n) {
  n = (n + 7) & ~7;
  forRowGroups(rows, [&](auto size, int first) { dotRows<decltype(size)::value>(t, w + first, out + first, n); });
}

void trainWeightsRowsAvx2(const int16_t* t, int16_t* const* w, const int* err, int rows, int n) {
  n = (n + 7) & ~7;
  forRowGroups(rows, [&](auto size, int first) { trainRows<decltype(size)::value>(t, w + first, err + first, n); });
}

}  // namespace nuvok
