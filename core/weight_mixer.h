#pragma once
// Two-layer integer mixer. The first layer forms several weighted sums of the
// same stretched inputs, each with a weight set chosen by a small context;
// the final layer (a single-set mixer) combines their scaled sums.
//
// Per bit: train(), then addInput() for every input and selectContext() for
// every selection (the two kinds may interleave: they touch different
// state), then mix().
#include <algorithm>
#include <cstdint>
#include <memory>

#include "core/aligned_array.h"
#include "core/engine_state.h"
#include "core/mixer_kernels.h"
#include "core/tables.h"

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
        outputs_(engine.memory, s) {
    std::fill_n(weights_.data(), weights_.size(), static_cast<int16_t>(w));
    for (int i = 0; i < s; ++i) outputs_[i] = 2048;
    if (s > 1) finalMixer_ = std::make_unique<WeightMixer>(engine, s, 1, 1, 32767);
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
    selected_[selectedCount_++] = base_ + cx;
    base_ += range;
  }

  // A hint: starts loading the weight sets selected so far.
  void prefetchSelected() const {
    const int bytes = inputLimit_ * static_cast<int>(sizeof(int16_t));
    for (int i = 0; i < selectedCount_; ++i) {
      const char* w = reinterpret_cast<const char*>(weightSet(selected_[i]));
      for (int b = 0; b < bytes; b += 64) __builtin_prefetch(w + b, 1, 3);
      __builtin_prefetch(w + bytes - 1, 1, 3);
    }
  }

  // Learns currentBit for every set selected at the previous bit (with the
  // inputs of that bit), then starts a new bit.
  void train() {
    const int target = bs_.currentBit << 12;
    int16_t* rows[kRowBlock];
    int errors[kRowBlock];
    for (int i = 0; i < selectedCount_; i += kRowBlock) {
      const int k = std::min(kRowBlock, selectedCount_ - i);
      for (int j = 0; j < k; ++j) {
        rows[j] = weightSet(selected_[i + j]);
        errors[j] = (target - outputs_[i + j]) * 7;
      }
      mixerKernels.trainWeightsRows(inputs_.data(), rows, errors, k, inputCount_);
    }
    selectedCount_ = 0;
    base_ = 0;
    inputCount_ = 0;
  }

  // Probability of a 1 (x 4096) from the selected sets and the final layer.
  int mix() {
    while (inputCount_ & 7) inputs_[inputCount_++] = 0;
    WeightMixer& f = *finalMixer_;
    mixerKernels.trainWeights(f.inputs_.data(), f.weights_.data(), f.inputCount_,
                              ((bs_.currentBit << 12) - f.base_) * 2);
    f.inputCount_ = 0;
    int16_t* rows[kRowBlock];
    int sums[kRowBlock];
    for (int i = 0; i < selectedCount_; i += kRowBlock) {
      const int k = std::min(kRowBlock, selectedCount_ - i);
      for (int j = 0; j < k; ++j) rows[j] = weightSet(selected_[i + j]);
      mixerKernels.dotProductRows(inputs_.data(), rows, sums, k, inputCount_);
      for (int j = 0; j < k; ++j) {
        const int v = static_cast<int32_t>(static_cast<uint32_t>(sums[j]) * 5u) >> 8;
        outputs_[i + j] = logistic(v);
        f.addInput(v);
      }
    }
    while (f.inputCount_ & 7) f.inputs_[f.inputCount_++] = 0;
    const int d = mixerKernels.dotProduct(f.inputs_.data(), f.weights_.data(), f.inputCount_);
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
  const ByteState& bs_;
  int inputLimit_;
  int setCount_;
  int selectLimit_;
  AlignedArray<int16_t, 16> inputs_;
  AlignedArray<int16_t, 16> weights_;
  AlignedArray<int32_t> selected_;
  int selectedCount_ = 0;
  // Offset of the next selection; in the final layer, its last output.
  int base_ = 0;
  AlignedArray<int32_t> outputs_;
  std::unique_ptr<WeightMixer> finalMixer_;
  int inputCount_ = 0;
};

}  // namespace nuvok
