#pragma once
// The mixer's two inner loops. Their exact rounding and saturation are part
// of the archive format, so every variant must give bit-identical results:
//
// dotProduct(t, w, n): n rounded up to a multiple of 8; for each adjacent
//   pair (2k, 2k+1) the exact products are summed modulo 2^32, shifted right
//   arithmetically by 8, and added to the total modulo 2^32.
// trainWeights(t, w, n, err): n rounded up to a multiple of 8; e = err as a
//   signed 16-bit value; for each i: a = sat16(2 t[i]), b = (a e) >> 16,
//   c = (b + 1) >> 1, w[i] = sat16(w[i] + c).
// dotProductRows / trainWeightsRows: the same for `rows` weight sets over
// one input vector (out[r] = dotProduct(t, w[r], n); trainWeights(t, w[r],
// n, err[r]) for r = 0, 1, ... in that order, so that sets given twice are
// trained twice, one after the other), the inputs read once.
//
// The scalar versions are the reference; the SSE2, AVX2 and AVX-512BW
// versions are chosen once at start-up by what the processor supports.
#include <cstdint>

namespace nuvok {

using DotProductFn = int (*)(const int16_t* t, const int16_t* w, int n);
using TrainWeightsFn = void (*)(const int16_t* t, int16_t* w, int n, int err);
using DotProductRowsFn = void (*)(const int16_t* t, int16_t* const* w, int* out, int rows, int n);
using TrainWeightsRowsFn = void (*)(const int16_t* t, int16_t* const* w, const int* err, int rows, int n);

struct MixerKernels {
  const char* name;
  DotProductFn dotProduct;
  TrainWeightsFn trainWeights;
  DotProductRowsFn dotProductRows;
  TrainWeightsRowsFn trainWeightsRows;
};

inline int saturate16(int x) { return x > 32767 ? 32767 : (x < -32768 ? -32768 : x); }

inline int dotProductScalar(const int16_t* t, const int16_t* w, int n) {
  n = (n + 7) & ~7;
  uint32_t total = 0;
  for (int k = 0; k < n; k += 2) {
    const uint32_t pair = static_cast<uint32_t>(t[k] * w[k]) + static_cast<uint32_t>(t[k + 1] * w[k + 1]);
    total += static_cast<uint32_t>(static_cast<int32_t>(pair) >> 8);
  }
  return static_cast<int32_t>(total);
}

inline void trainWeightsScalar(const int16_t* t, int16_t* w, int n, int err) {
  n = (n + 7) & ~7;
  const int e = static_cast<int16_t>(err);
  for (int i = 0; i < n; ++i) {
    const int a = saturate16(2 * t[i]);
    const int b = (a * e) >> 16;
    const int c = (b + 1) >> 1;
    w[i] = static_cast<int16_t>(saturate16(w[i] + c));
  }
}

inline void dotProductRowsScalar(const int16_t* t, int16_t* const* w, int* out, int rows, int n) {
  for (int r = 0; r < rows; ++r) out[r] = dotProductScalar(t, w[r], n);
}

inline void trainWeightsRowsScalar(const int16_t* t, int16_t* const* w, const int* err, int rows, int n) {
  for (int r = 0; r < rows; ++r) trainWeightsScalar(t, w[r], n, err[r]);
}

int dotProductSse2(const int16_t* t, const int16_t* w, int n);
void trainWeightsSse2(const int16_t* t, int16_t* w, int n, int err);
int dotProductAvx2(const int16_t* t, const int16_t* w, int n);
void trainWeightsAvx2(const int16_t* t, int16_t* w, int n, int err);
void dotProductRowsSse2(const int16_t* t, int16_t* const* w, int* out, int rows, int n);
void trainWeightsRowsSse2(const int16_t* t, int16_t* const* w, const int* err, int rows, int n);
void dotProductRowsAvx2(const int16_t* t, int16_t* const* w, int* out, int rows, int n);
void trainWeightsRowsAvx2(const int16_t* t, int16_t* const* w, const int* err, int rows, int n);
int dotProductAvx512(const int16_t* t, const int16_t* w, int n);
void trainWeightsAvx512(const int16_t* t, int16_t* w, int n, int err);
void dotProductRowsAvx512(const int16_t* t, int16_t* const* w, int* out, int rows, int n);
void trainWeightsRowsAvx512(const int16_t* t, int16_t* const* w, const int* err, int rows, int n);

// Whether this processor runs AVX2 code.
bool processorHasAvx2();
// Whether this processor runs AVX-512F/BW code and the system saves the
// registers it uses.
bool processorHasAvx512bw();
// Whether this processor has the prefetch that asks for a line to write
// (prefetchw).
bool processorHasWritePrefetch();

// Every variant this processor can run, the scalar reference first.
int availableMixerKernels(MixerKernels* out, int capacity);

// Whether the per-bit code outside the kernel sets takes its SSE2 forms
// (every x86-64 processor has them). A build that forces the scalar path
// compiles the scalar forms instead, which the tests prove equal.
#if defined(__SSE2__) && !defined(NUVOK_FORCE_SCALAR)
#define NUVOK_SSE2_FORMS 1
#else
#define NUVOK_SSE2_FORMS 0
#endif

// The variant a kernel set is used in: the last (fastest) one that
// `available` lists, or the scalar reference where the build forces it.
template <typename Kernels>
Kernels chooseKernelSet(int (*available)(Kernels*, int)) {
  Kernels all[8];
  const int n = available(all, 8);
#ifdef NUVOK_FORCE_SCALAR
  (void)n;
  return all[0];
#else
  return all[n - 1];
#endif
}

// The variant in use: the fastest available one, unless the build forces
// the scalar path.
extern MixerKernels mixerKernels;

}  // namespace nuvok
