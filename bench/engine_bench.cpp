// Micro-benchmarks of the per-bit hot paths: the mixer kernels (the scalar
// reference and each vector variant this processor runs, alone and as one
// bit of the level-4 mixer uses them), one hashed context
// map's mix, and the whole predictor step per coded bit.
//
//   nuvok_microbench [--benchmark_filter=REGEX]
//   NUVOK_BENCH_LEVEL=1..8 sets the level of the whole-predictor benchmark
//   (default 4; the models are sized once per process).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/bit_predictor.h"
#include "core/byte_state.h"
#include "core/engine_state.h"
#include "core/hashed_context_map.h"
#include "core/level_parameters.h"
#include "core/mixer_kernels.h"
#include "core/weight_mixer.h"
#include "models/main_context_model.h"

namespace {

using namespace nuvok;

// Deterministic English-like bytes: a small vocabulary of words, spaces and
// the odd sentence end, so that contexts repeat as they do in text.
std::vector<uint8_t> sampleText(size_t n) {
  static const char* const words[] = {"the", "of", "and", "to", "in", "a", "is", "that", "for", "it",
                                      "was", "on", "with", "he", "as", "his", "they", "be", "at", "one",
                                      "have", "this", "from", "or", "had", "by", "word", "but", "what",
                                      "some", "we", "can", "out", "other", "were", "all", "there", "when"};
  std::vector<uint8_t> text;
  uint32_t r = 12345;
  while (text.size() < n) {
    r = r * 1103515245u + 12345u;
    const char* w = words[(r >> 16) % (sizeof words / sizeof words[0])];
    for (const char* c = w; *c && text.size() < n; ++c) text.push_back(static_cast<uint8_t>(*c));
    if (text.size() < n) text.push_back(((r >> 8) & 15) == 0 ? '.' : ' ');
  }
  return text;
}

// 16-bit inputs and weights in the ranges the mixer sees.
struct KernelData {
  explicit KernelData(int n) : n(n), inputs(n + 16), weights(n + 16) {
    uint32_t r = 7;
    for (int i = 0; i < n; ++i) {
      r = r * 1664525u + 1013904223u;
      inputs[i] = static_cast<int16_t>(static_cast<int>(r >> 20) - 2048);
      weights[i] = static_cast<int16_t>(static_cast<int>((r >> 4) & 0xFFFF) - 32768);
    }
  }
  int n;
  std::vector<int16_t> inputs;
  std::vector<int16_t> weights;
};

// Mixer kernels. Arg 0: kernel index (0 = scalar, then sse2, avx2, avx512 as
// available); arg 1: inputs per set (448 = the level-4 mixer's row).
void kernelArgs(benchmark::internal::Benchmark* b) {
  MixerKernels all[8];
  const int n = availableMixerKernels(all, 8);
  for (int k = 0; k < n; ++k)
    for (int inputs : {48, 448}) b->Args({k, inputs});
}

// The kernel set named by arg 0, also given as the benchmark's label.
MixerKernels kernelOf(benchmark::State& state) {
  MixerKernels all[8];
  availableMixerKernels(all, 8);
  const MixerKernels kernel = all[state.range(0)];
  state.SetLabel(kernel.name);
  return kernel;
}

void BM_DotProduct(benchmark::State& state) {
  const MixerKernels kernel = kernelOf(state);
  KernelData data(static_cast<int>(state.range(1)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(data.inputs.data());
    benchmark::DoNotOptimize(kernel.dotProduct(data.inputs.data(), data.weights.data(), data.n));
  }
  state.SetItemsProcessed(state.iterations() * data.n);
}
BENCHMARK(BM_DotProduct)->Apply(kernelArgs);

void BM_TrainWeights(benchmark::State& state) {
  const MixerKernels kernel = kernelOf(state);
  KernelData data(static_cast<int>(state.range(1)));
  int err = 1;
  for (auto _ : state) {
    kernel.trainWeights(data.inputs.data(), data.weights.data(), data.n, err);
    err = -err;  // alternate, so the weights stay in range
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * data.n);
}
BENCHMARK(BM_TrainWeights)->Apply(kernelArgs);

// One bit of the level-4 mixer's kernel work: train six selected sets of 448
// weights and the final layer, then the six sums and the final one. The sets
// are drawn from 64 and start 32 bytes past a cache line, as in the mixer's
// large weight block (16-byte aligned by its own rule, 32 bytes past a line by
// where the allocator puts a block that size). Arg 0: kernel index.
void BM_MixerBitKernels(benchmark::State& state) {
  const MixerKernels kernel = kernelOf(state);
  constexpr int kInputs = 448, kSets = 64, kRows = 6;
  const KernelData data(kInputs);
  std::vector<int16_t> block(kInputs * kSets + 64);
  int16_t* const sets = reinterpret_cast<int16_t*>((reinterpret_cast<uintptr_t>(block.data()) + 63) / 64 * 64 + 32);
  for (int s = 0; s < kSets; ++s) std::copy_n(data.weights.data(), kInputs, sets + s * kInputs);
  alignas(16) int16_t finalInputs[8] = {};
  alignas(16) int16_t finalWeights[8] = {32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767};
  int16_t* rows[kRows];
  int errors[kRows];
  int sums[kRows];
  uint32_t draw = 1;
  int bit = 0;
  for (auto _ : state) {
    for (int r = 0; r < kRows; ++r) {
      draw = draw * 1664525u + 1013904223u;
      rows[r] = sets + (draw >> 26) * kInputs;
      errors[r] = bit ? 2000 : -2000;
    }
    kernel.trainWeightsRows(data.inputs.data(), rows, errors, kRows, kInputs);
    kernel.trainWeights(finalInputs, finalWeights, kRows, bit ? 4000 : -4000);
    kernel.dotProductRows(data.inputs.data(), rows, sums, kRows, kInputs);
    for (int r = 0; r < kRows; ++r) finalInputs[r] = static_cast<int16_t>(sums[r] >> 8);
    benchmark::DoNotOptimize(kernel.dotProduct(finalInputs, finalWeights, kRows));
    bit ^= 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MixerBitKernels)->Apply([](benchmark::internal::Benchmark* b) {
  MixerKernels all[8];
  const int n = availableMixerKernels(all, 8);
  for (int k = 0; k < n; ++k) b->Args({k});
});

// Minimal per-bit byte state for driving one map alone: bit position,
// partial byte, the bit just coded and the previous byte.
void advanceByteState(ByteState& bs, int bit) {
  bs.currentBit = bit;
  bs.partialByte = 2 * bs.partialByte + bit;
  if (bs.partialByte >= 256) {
    for (int k = 8; k > 1; --k) bs.recentBytes[k] = bs.recentBytes[k - 1];
    bs.recentBytes[1] = bs.partialByte - 256;
    bs.lastFourBytes = bs.lastFourBytes * 256 + static_cast<uint32_t>(bs.recentBytes[1]);
    ++bs.bytesCoded;
    bs.partialByte = 1;
  }
  bs.bitPosition = (bs.bitPosition + 1) & 7;
}

// One hashed context map's mix per bit, on text. Arg 0: log2 of the map's
// size in bytes (15 fits the caches, 26 = the level-4 word map); arg 1:
// contexts per byte. Each iteration is one bit; the contexts are order-1 to
// order-n hashes of the bytes so far.
void BM_HashedContextMapMix(benchmark::State& state) {
  const int64_t size = int64_t{1} << state.range(0);
  const int contexts = static_cast<int>(state.range(1));
  // An engine of its own: nothing to restore for the other benchmarks.
  const auto engine = std::make_unique<EngineState>();
  ByteState& bs = engine->byteState;

  HashedContextMap map(*engine, size, contexts);
  WeightMixer mixer(*engine, 6 * contexts, 1, 1, 0);
  const std::vector<uint8_t> text = sampleText(1 << 20);
  size_t position = 0;
  bs.bitPosition = 0;
  bs.partialByte = 1;
  for (auto _ : state) {
    if (bs.bitPosition == 0) {
      uint32_t h = 0;
      for (int i = 0; i < contexts; ++i) {
        h = h * 773u + static_cast<uint32_t>(bs.recentBytes[1 + (i & 7)]) + 1;
        map.setContext(h * static_cast<uint32_t>(i + 1));
      }
    }
    mixer.train();
    benchmark::DoNotOptimize(map.mix(mixer));
    const int byte = text[position];
    const int bit = (byte >> (7 - bs.bitPosition)) & 1;
    if (bs.bitPosition == 7 && ++position == text.size()) position = 0;
    advanceByteState(bs, bit);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["contextBitsPerSecond"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * contexts, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HashedContextMapMix)->Args({15, 16})->Args({26, 45})->Args({25, 7});

// The whole predictor step (all models, mixer, refiners) per coded bit, as
// the coder calls it, at NUVOK_BENCH_LEVEL. Items are bits; bytes/s is
// items/s divided by 8.
void BM_UpdatePredictor(benchmark::State& state) {
  static const auto engine = std::make_unique<EngineState>();
  static std::unique_ptr<MainContextModel> model;
  static std::unique_ptr<BitPredictor> predictor;
  static const std::vector<uint8_t> text = sampleText(1 << 22);
  static size_t bitIndex = 0;
  static int level = 0;
  ByteState& byteState = engine->byteState;
  if (!predictor) {
    const char* env = std::getenv("NUVOK_BENCH_LEVEL");
    level = env ? std::atoi(env) : 4;
    level = level < 1 ? 1 : (level > 8 ? 8 : level);
    sizeHistoryBuffer(*engine, level);
    model = std::make_unique<MainContextModel>(*engine, levelParameters(level));
    predictor = std::make_unique<BitPredictor>(*engine);
  }
  state.SetLabel("level " + std::to_string(level));
  for (auto _ : state) {
    const size_t byte = (bitIndex >> 3) % text.size();
    byteState.currentBit = (text[byte] >> (7 - (bitIndex & 7))) & 1;
    ++bitIndex;
    predictor->updatePredictor(*model);
    benchmark::DoNotOptimize(predictor->probability);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() / 8);
}
BENCHMARK(BM_UpdatePredictor)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
