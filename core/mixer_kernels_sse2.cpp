// SSE2 mixer kernels: 8 weights per step. pmaddwd forms the exact pair sums
// (wrapping modulo 2^32 as the format requires), psrad shifts each pair.
#include <emmintrin.h>

#include "core/mixer_kernels.h"

namespace nuvok {

// n is not rounded here: the step of 8 covers the same elements, so n = 10 reads 16 from both
// arrays, which must be that long.
int dotProductSse2(const int16_t* t, const int16_t* w, int n) {
  __m128i sum = _mm_setzero_si128();
  for (int i = 0; i < n; i += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i));
    // Shift before adding: pairs of 255 and 1 give 0 + 0, not 256 >> 8 = 1.
    sum = _mm_add_epi32(sum, _mm_srai_epi32(_mm_madd_epi16(a, b), 8));
  }
  // Folds four lanes into one: 1, 2, 3, 4 becomes 4, 6, 4, 6, then 10 in each.
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
  return _mm_cvtsi128_si32(sum);
}

void trainWeightsSse2(const int16_t* t, int16_t* w, int n, int err) {
  const __m128i e = _mm_set1_epi16(static_cast<int16_t>(err));
  const __m128i one = _mm_set1_epi16(1);
  for (int i = 0; i < n; i += 8) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i));
    a = _mm_adds_epi16(a, a);
    a = _mm_mulhi_epi16(a, e);
    // The product's high half is at most 16384, so this add cannot saturate. With t = 1000 and err
    // = 500: 2000, 15, 16, then 8 is added to the weight.
    a = _mm_adds_epi16(a, one);
    a = _mm_srai_epi16(a, 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w + i), _mm_adds_epi16(b, a));
  }
}

void dotProductRowsSse2(const int16_t* t, int16_t* const* w, int* out, int rows, int n) {
  for (int r = 0; r < rows; ++r) out[r] = dotProductSse2(t, w[r], n);
}

void trainWeightsRowsSse2(const int16_t* t, int16_t* const* w, const int* err, int rows, int n) {
  for (int r = 0; r < rows; ++r) trainWeightsSse2(t, w[r], n, err[r]);
}

}  // namespace nuvok
