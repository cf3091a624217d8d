#include "core/mixer_kernels.h"

namespace nuvok {

bool processorHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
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
#endif
  return n;
}

MixerKernels mixerKernels = chooseKernelSet(availableMixerKernels);

}  // namespace nuvok
