#pragma once
// Two-layer integer mixer. The first layer forms several weighted sums of the
// same stretched inputs, each with a weight set chosen by a small context;
// the final layer (a single-set mixer) combines their scaled sums.
//
// Per bit: train(), then addInput() for every input and selectContext() for
// every selection (the two kinds may interleave: they touch different
// state), then mix().
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/aligned_array.h"
#include "core/engine_state.h"
#include "core/mixer_kernels.h"
#include "core/tables.h"

#if NUVOK_SSE2_FORMS
#include <emmintrin.h>
#define NUVOK_MIXER_SSE2 1
#endif

namespace nuvok {

class WeightMixer {
 public:
  // n inputs (rounded up to a multiple of 8), m weight sets, s selections
  // per bit, every weight starting at w. With s > 1 a final layer of
  // (s, 1, 1, 32767) is built.
  WeightMixer(EngineState& engine, int n, int m, int s, int w)
      : bs_(engine.byteState),
        inputLimit_((n + 7) & ~7),
        setCount_(m),
        selectLimit_(s),
        inputs_(engine.memory, inputLimit_, kInputSpare),
        weights_(engine.memory, static_cast<int64_t>(inputLimit_) * m),
        selected_(engine.memory, s),
        rows_(static_cast<size_t>(s)),
        outputs_(engine.memory, s, kRowBlock) {
    const int64_t first = std::min<int64_t>(weights_.size(), 64);
    std::fill_n(weights_.data(), first, static_cast<int16_t>(w));
    repeatPrefix(weights_.data(), first, weights_.size());
    for (int i = 0; i < s; ++i) outputs_[i] = 2048;
    if (s > 1) finalMixer_ = std::make_unique<WeightMixer>(engine, s, 1, 1, 32767);
  }
  // The bytes such a mixer (with its final layer) adds to its engine's
  // memory account.
  static int64_t accountedBytes(int n, int m, int s) {
    const int64_t limit = (n + 7) & ~7;
    return AlignedArray<int16_t, 16>::accountedBytes(limit) + AlignedArray<int16_t, 16>::accountedBytes(limit * m) +
           2 * AlignedArray<int32_t>::accountedBytes(s) + (s > 1 ? accountedBytes(s, 1, 1) : 0);
  }

  // Room past the last input that a block writer may overwrite with scratch
  // (later inputs replace it; mix() zeroes the padding it counts).
  static constexpr int kInputSpare = 48;
  // Weight sets handed to the kernels per call.
  static constexpr int kRowBlock = 8;

  // Appends one stretched input (stored as 16 bits).
  void addInput(int x) { inputs_[inputCount_++] = static_cast<int16_t>(x); }

  // Block form of addInput for the per-bit loops: write the inputs at
  // inputEnd() onwards, then report how many with inputsAdded().
  int16_t* inputEnd() const { return inputs_.data() + inputCount_; }
  void inputsAdded(int n) { inputCount_ += n; }

  // Selects weight set base + cx for this bit; the next selection starts
  // `range` sets further on.
  void selectContext(int cx, int range) {
    const int set = base_ + cx;
    selected_[selectedCount_] = set;
    rows_[selectedCount_++] = weightSet(set);
    base_ += range;
  }

  // Selects the `count` weight sets numbered sets[0], sets[1], ... (not
  // offset by any range) for this bit, after those selected so far.
  [[gnu::always_inline]] void selectSets(const int* sets, int count) {
    int n = selectedCount_;
    int32_t* selected = selected_.data();
    int16_t** rows = rows_.data();
    int16_t* const weights = weights_.data();
    const int64_t limit = inputLimit_;
#pragma GCC unroll 8
    for (int i = 0; i < count; ++i) {
      selected[n] = sets[i];
      rows[n++] = weights + sets[i] * limit;
    }
    selectedCount_ = n;
  }

  // A hint: starts loading the kSets weight sets selected so far, each as
  // far as its first kInputs weights (all of them, or as many as the bit
  // has inputs): every line of them, with a fixed number of hints per set
  // (no loop left at run time). A set starts on a 16-byte boundary, so one
  // hint per 64 bytes from its start and one at its last byte reach every
  // line it touches. (Always inlined: a call to a function that only gives
  // hints is taken for one without effect and dropped.)
  // With kFirst above 0, the sets selected first are left out (a caller
  // whose first selections only change with a byte: the bit before has
  // just read those sets).
  template <int kInputs, int kSets, int kFirst = 0>
  [[gnu::always_inline]] void prefetchSelected() const {
    constexpr int kBytes = ((kInputs + 7) & ~7) * static_cast<int>(sizeof(int16_t));
    assert(kBytes <= inputLimit_ * static_cast<int>(sizeof(int16_t)) && selectedCount_ == kSets);
    int16_t* const* const rows = rows_.data();
#pragma GCC unroll 16
    for (int i = kFirst; i < kSets; ++i) {
      const char* w = reinterpret_cast<const char*>(rows[i]);
#pragma GCC unroll 64
      for (int b = 0; b < kBytes; b += 64) __builtin_prefetch(w + b, 1, 3);
      __builtin_prefetch(w + kBytes - 1, 1, 3);
    }
  }

  // Learns currentBit for every set selected at the previous bit (with the
  // inputs of that bit), then starts a new bit.
  void train() {
    const int target = bs_.currentBit << 12;
    int errors[kRowBlock];
    for (int i = 0; i < selectedCount_; i += kRowBlock) {
      const int k = std::min(kRowBlock, selectedCount_ - i);
      blockErrors(target, outputs_.data() + i, errors);
      mixerKernels.trainWeightsRows(inputs_.data(), rows_.data() + i, errors, k, inputCount_);
    }
    selectedCount_ = 0;
    base_ = 0;
    inputCount_ = 0;
  }

  // Probability of a 1 (x 4096) from the selected sets and the final layer.
  int mix() {
    padInputs();
    WeightMixer& f = *finalMixer_;
    const int finalError = ((bs_.currentBit << 12) - f.base_) * 2;
#ifdef NUVOK_MIXER_SSE2
    // A final layer of up to 8 inputs (one vector): trained and summed here,
    // in the kernels' arithmetic, instead of by two kernel calls. Its
    // inputs past the selections are zero, so training them changes nothing
    // (nor before the first mix, when all of them are).
    const bool inlineFinal = f.inputLimit_ == 8;
    if (inlineFinal) {
      trainFinalLayer(f, finalError);
    } else
#endif
    {
      mixerKernels.trainWeights(f.inputs_.data(), f.weights_.data(), f.inputCount_, finalError);
    }
    int16_t* finalInputs = f.inputs_.data();
    for (int i = 0; i < selectedCount_; i += kRowBlock) {
      const int k = std::min(kRowBlock, selectedCount_ - i);
      // The sums past k stay zero (the kernels write k of them).
      int sums[kRowBlock] = {};
      mixerKernels.dotProductRows(inputs_.data(), rows_.data() + i, sums, k, inputCount_);
      blockOutputs(sums, k, outputs_.data() + i, finalInputs + i);
    }
    f.inputCount_ = selectedCount_;
    f.padInputs();
    int d;
#ifdef NUVOK_MIXER_SSE2
    if (inlineFinal) {
      d = finalLayerSum(f);
    } else
#endif
    {
      d = mixerKernels.dotProduct(f.inputs_.data(), f.weights_.data(), f.inputCount_);
    }
    const int p = logistic(static_cast<int32_t>(static_cast<uint32_t>(d) * 15u) >> 13);
    f.base_ = p;
    return p;
  }

  int inputCount() const { return inputCount_; }
  int16_t* inputs() const { return inputs_.data(); }
  int16_t* weightSet(int j) const { return weights_.data() + static_cast<int64_t>(j) * inputLimit_; }
  int selectedCount() const { return selectedCount_; }
  int selected(int i) const { return selected_[i]; }
  int output(int i) const { return outputs_[i]; }
  WeightMixer* finalMixer() const { return finalMixer_.get(); }

 private:
  // Zeroes the inputs up to the next multiple of 8 (one 8-wide store: the
  // spare room past the limit takes what lies beyond).
  void padInputs() {
    static_assert(kInputSpare >= 8);
    std::fill_n(inputs_.data() + inputCount_, 8, int16_t{0});
    inputCount_ = (inputCount_ + 7) & ~7;
  }

  // errors[j] = (target - outputs[j]) x 7 for a whole block (the outputs
  // have room for one past the last set).
  static void blockErrors(int target, const int32_t* outputs, int* errors) {
#ifdef NUVOK_MIXER_SSE2
    const __m128i t = _mm_set1_epi32(target);
    for (int j = 0; j < kRowBlock; j += 4) {
      const __m128i d = _mm_sub_epi32(t, _mm_loadu_si128(reinterpret_cast<const __m128i*>(outputs + j)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(errors + j), _mm_sub_epi32(_mm_slli_epi32(d, 3), d));
    }
#else
    for (int j = 0; j < kRowBlock; ++j) errors[j] = (target - outputs[j]) * 7;
#endif
  }

  // For the k sums of a block (all kRowBlock of them set): v = (5 sum) >> 8,
  // the product wrapping at 32 bits, is the final layer's input (kept to 16
  // bits) and logistic(v) the set's output. The final layer's inputs past k
  // may be written (with zeros, from the zero sums; its padding covers them).
  static void blockOutputs(const int* sums, int k, int32_t* outputs, int16_t* finalInputs) {
#ifdef NUVOK_MIXER_SSE2
    static_assert(kRowBlock == 8);
    const auto scaled = [](const int* s) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
      return _mm_srai_epi32(_mm_add_epi32(x, _mm_slli_epi32(x, 2)), 8);
    };
    const __m128i v0 = scaled(sums), v1 = scaled(sums + 4);
    // The inputs: the low 16 bits of each v (sign-extended first, so that
    // the pack saturates nothing).
    const auto low16 = [](__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); };
    _mm_storeu_si128(reinterpret_cast<__m128i*>(finalInputs), _mm_packs_epi32(low16(v0), low16(v1)));
    // The outputs: v limited to -2048..2048 (a value beyond 16 bits first
    // saturates to them, which keeps its side), then looked up at v + 2048.
    const __m128i limited = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(v0, v1), _mm_set1_epi16(-2048)),
                                          _mm_set1_epi16(2048));
    alignas(16) uint16_t at[kRowBlock];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_add_epi16(limited, _mm_set1_epi16(2048)));
#pragma GCC unroll 8
    for (int j = 0; j < k; ++j) outputs[j] = logisticAt(at[j]);
#else
    for (int j = 0; j < k; ++j) {
      const int v = static_cast<int32_t>(static_cast<uint32_t>(sums[j]) * 5u) >> 8;
      outputs[j] = logistic(v);
      finalInputs[j] = static_cast<int16_t>(v);
    }
#endif
  }

#ifdef NUVOK_MIXER_SSE2
  // trainWeights(f's inputs, f's weights, 8, err).
  static void trainFinalLayer(WeightMixer& f, int err) {
    __m128i* w = reinterpret_cast<__m128i*>(f.weights_.data());
    const __m128i t = _mm_load_si128(reinterpret_cast<const __m128i*>(f.inputs_.data()));
    const __m128i a = _mm_adds_epi16(t, t);
    const __m128i b = _mm_mulhi_epi16(a, _mm_set1_epi16(static_cast<int16_t>(err)));
    const __m128i c = _mm_srai_epi16(_mm_add_epi16(b, _mm_set1_epi16(1)), 1);
    _mm_store_si128(w, _mm_adds_epi16(_mm_load_si128(w), c));
  }

  // dotProduct(f's inputs, f's weights, 8).
  static int finalLayerSum(const WeightMixer& f) {
    const __m128i t = _mm_load_si128(reinterpret_cast<const __m128i*>(f.inputs_.data()));
    const __m128i w = _mm_load_si128(reinterpret_cast<const __m128i*>(f.weights_.data()));
    __m128i s = _mm_srai_epi32(_mm_madd_epi16(t, w), 8);
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
    return _mm_cvtsi128_si32(s);
  }
#endif

  const ByteState& bs_;
  int inputLimit_;
  int setCount_;
  int selectLimit_;
  AlignedArray<int16_t, 16> inputs_;
  AlignedArray<int16_t, 16> weights_;
  AlignedArray<int32_t> selected_;
  // The first weight of each selected set (a few pointers, outside the
  // accounted tables).
  std::vector<int16_t*> rows_;
  int selectedCount_ = 0;
  // Offset of the next selection; in the final layer, its last output.
  int base_ = 0;
  AlignedArray<int32_t> outputs_;
  std::unique_ptr<WeightMixer> finalMixer_;
  int inputCount_ = 0;
};

}  // namespace nuvok
