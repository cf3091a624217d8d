/*
 * Probes the processor for vector extensions and lists the mixer kernel sets it can run, the
 * scalar one first. The last set listed is the one put in use at static initialisation, so the
 * order of the list decides the choice. Outside x86-64 the list holds the scalar set alone.
 */
#include "core/mixer_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace nuvok {

bool processorHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

bool processorHasAvx512bw() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned a, b, c, d;
  // Executing xgetbv faults unless the system has set OSXSAVE, so this test must come before it.
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE)) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d) || !(b & bit_AVX512F) || !(b & bit_AVX512BW)) return false;
  // The system must save the vector state: XMM (bit 1), YMM (2), the mask
  // registers (5) and both halves of the ZMM registers (6, 7).
  unsigned lo, hi;
  __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  constexpr unsigned kZmmState = (1u << 1) | (1u << 2) | (1u << 5) | (1u << 6) | (1u << 7);
  // All five bits (0xE6) must be set: a system that saves just XMM and YMM leaves 0x06 and fails.
  return (lo & kZmmState) == kZmmState;
#else
  return false;
#endif
}

bool processorHasWritePrefetch() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned a, b, c, d;
  return __get_cpuid(0x80000001, &a, &b, &c, &d) && (c & bit_PRFCHW) != 0;
#else
  return false;
#endif
}

int availableMixerKernels(MixerKernels* out, int capacity) {
  int n = 0;
  if (n < capacity) out[n++] = {"scalar", dotProductScalar, trainWeightsScalar, dotProductRowsScalar, trainWeightsRowsScalar};
#if defined(__x86_64__)
  if (n < capacity) out[n++] = {"sse2", dotProductSse2, trainWeightsSse2, dotProductRowsSse2, trainWeightsRowsSse2};
  if (n < capacity && processorHasAvx2()) out[n++] = {"avx2", dotProductAvx2, trainWeightsAvx2, dotProductRowsAvx2, trainWeightsRowsAvx2};
  if (n < capacity && processorHasAvx512bw())
    out[n++] = {"avx512", dotProductAvx512, trainWeightsAvx512, dotProductRowsAvx512, trainWeightsRowsAvx512};
#endif
  return n;
}

// Set by a dynamic initialiser, so static initialisers in other source files may run earlier and
// find null pointers here.
MixerKernels mixerKernels = chooseKernelSet(availableMixerKernels);

}  // namespace nuvok
