// AVX2 mixer kernels: 16 weights per step, with an 8-wide tail (n is always
// a multiple of 8 after rounding).
#include <immintrin.h>

#include "core/mixer_kernels.h"

namespace nuvok {

int dotProductAvx2(const int16_t* t, const int16_t* w, int n) {
  n = (n + 7) & ~7;
  __m256i sum = _mm256_setzero_si256();
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i));
    sum = _mm256_add_epi32(sum, _mm256_srai_epi32(_mm256_madd_epi16(a, b), 8));
  }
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

void trainWeightsAvx2(const int16_t* t, int16_t* w, int n, int err) {
  n = (n + 7) & ~7;
  const __m256i e = _mm256_set1_epi16(static_cast<int16_t>(err));
  const __m256i one = _mm256_set1_epi16(1);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i));
    a = _mm256_adds_epi16(a, a);
    a = _mm256_mulhi_epi16(a, e);
    a = _mm256_adds_epi16(a, one);
    a = _mm256_srai_epi16(a, 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(w + i), _mm256_adds_epi16(b, a));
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

}  // namespace nuvok
