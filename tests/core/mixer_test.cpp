// The mixer's inner loops (every variant the processor offers) and the
// two-layer mixer built on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/mixer_kernels.h"
#include "core/weight_mixer.h"
#include "tests/support/engine_harness.h"

namespace nuvok {
namespace {

std::vector<MixerKernels> allKernels() {
  MixerKernels k[8];
  const int n = availableMixerKernels(k, 8);
  return std::vector<MixerKernels>(k, k + n);
}

// Input counts for the comparisons with the reference: every multiple of 8
// up to the level-4 row (448) and one more (so that each vector width meets
// every tail it can have, e.g. 8, 16 or 24 past a whole number of 32-wide
// steps), and counts that are rounded up.
std::vector<int> kernelCounts() {
  std::vector<int> counts;
  for (int n = 0; n <= 456; n += 8) counts.push_back(n);
  for (int n : {1, 2, 7, 9, 15, 17, 23, 31, 33, 100, 443, 504}) counts.push_back(n);
  return counts;
}

// Room for the rounded-up count from any of the four 16-byte positions in a
// cache line that the mixer's arrays (16-byte aligned) can start at.
constexpr int kBufferLength = 512 + 32;
struct alignas(64) Buffers {
  int16_t t[kBufferLength] = {};
  int16_t w[kBufferLength] = {};
};

// A start 16 x k bytes past a 64-byte boundary, k = 0 .. 3.
int startOffset(int k) { return 8 * (k % 4); }

class KernelTest : public ::testing::TestWithParam<MixerKernels>, public test::FreshEngine {};

TEST_P(KernelTest, DotProductExamples) {
  const DotProductFn dot = GetParam().dotProduct;
  const struct {
    const char* what;
    std::vector<int16_t> t, w;
    int n;
    int expected;
  } cases[] = {
      {"largest pair", {32767, 32767}, {32767, 32767}, 2, 8388096},
      {"pair sum wraps to -2^31", {-32768, -32768}, {-32768, -32768}, 2, -8388608},
      // The shift applies to each pair: 400 >> 8 = 1 per pair (not 1600 >> 8
      // on the total, nor 200 >> 8 per product).
      {"shift per pair", {1, 1, 1, 1, 1, 1, 1, 1}, {200, 200, 200, 200, 200, 200, 200, 200}, 8, 4},
      {"arithmetic shift", {1, 1, 1, 1, 1, 1, 1, 1}, {-1, -1, -1, -1, -1, -1, -1, -1}, 8, -4},
      // n = 3 is taken as 8: the elements at 3..7 count too.
      {"count rounded up", {0, 0, 0, 0, 0, 256, 0, 0}, {0, 0, 0, 0, 0, 300, 0, 0}, 3, 300},
      {"count 0", {1000, 1000}, {1000, 1000}, 0, 0},
      // (-2 x 32768 x 32767) >> 8 = -8388352; (300 - 303) >> 8 = -1.
      {"mixed signs", {-32768, 32767, 100, -101}, {32767, -32768, 3, 3}, 4, -8388353},
  };
  for (const auto& c : cases) {
    Buffers b;
    for (size_t i = 0; i < c.t.size(); ++i) b.t[i] = c.t[i];
    for (size_t i = 0; i < c.w.size(); ++i) b.w[i] = c.w[i];
    EXPECT_EQ(dot(b.t, b.w, c.n), c.expected) << c.what;
  }
}

TEST_P(KernelTest, TrainWeightsExamples) {
  const TrainWeightsFn train = GetParam().trainWeights;
  const struct {
    const char* what;
    int16_t t, w;
    int err;
    int16_t expected;
  } cases[] = {
      // a = 128, b = (128 x 28665) >> 16 = 55, c = (55 + 1) >> 1 = 28.
      {"bit 1 at output 1", 64, 224, 28665, 252},
      // b = (128 x -28665) >> 16 = -56, c = -55 >> 1 = -28.
      {"bit 0 at output 4095", 64, 224, -28665, 196},
      {"error taken modulo 2^16", 64, 224, 28665 + 65536, 252},
      // 2 x 20000 saturates to 32767: b = 14332, c = 7166.
      {"doubled input saturates", 20000, 0, 28665, 7166},
      {"weight stops at 32767", 20000, 32767, 28665, 32767},
      {"weight stops at -32768", 20000, -32768, -28665, -32768},
      {"weight near the top", 20000, 30000, 28665, 32767},
      // Halves go up: b = 1 gives c = 1, b = -2 gives c = -1, b = 0 gives 0.
      {"rounding up from 1", 16384, 0, 4, 1},
      {"rounding of -2", 16384, 0, -4, -1},
      {"zero input", 0, 123, 28665, 123},
  };
  for (const auto& c : cases) {
    Buffers b;
    b.t[0] = c.t;
    b.w[0] = c.w;
    train(b.t, b.w, 1, c.err);
    EXPECT_EQ(b.w[0], c.expected) << c.what;
    for (int i = 1; i < 8; ++i) EXPECT_EQ(b.w[i], 0) << c.what << ": padding weight " << i << " moved";
  }
}

// Every variant must give the scalar reference's results bit for bit.
TEST_P(KernelTest, MatchesScalarReferenceOnRandomAndExtremeInputs) {
  const MixerKernels k = GetParam();
  std::mt19937 rng(20240611);
  const int16_t extremes[] = {32767, -32768, -32767, 32766, 16384, -16384, 16383, 0, 1, -1};
  const int errors[] = {28665, -28665, 28664, -28666, 32767, -32768, 0, 1, -1, 8190, -8190, 70000, -100000};
  auto value = [&](int mode) -> int16_t {
    switch (mode) {
      case 0:
        return static_cast<int16_t>(rng());
      case 1:
        return extremes[rng() % (sizeof extremes / sizeof extremes[0])];
      case 2:
        return static_cast<int16_t>(static_cast<int>(rng() % 4097) - 2048);
      default:
        return static_cast<int16_t>(rng() & 1 ? 32767 : -32768);
    }
  };
  // Every count meets every pair of input and weight kinds (mode 3 with
  // mode 3: all pair sums at their extremes, weights that saturate), and
  // the weights start at each position in a cache line (so that a kernel
  // which lines its steps up with the cache lines meets every head and
  // tail), the inputs at another.
  for (const int n : kernelCounts()) {
    for (int round = 0; round < 64; ++round) {
      const int inputMode = round % 4;
      const int weightMode = (round / 4) % 4;
      const int tOffset = startOffset(round + round / 16);
      const int wOffset = startOffset(round / 16);
      Buffers a, b;
      for (int i = 0; i < kBufferLength; ++i) {
        a.t[i] = b.t[i] = value(inputMode);
        a.w[i] = b.w[i] = value(weightMode);
      }
      const int err = round % 3 == 0 ? errors[rng() % (sizeof errors / sizeof errors[0])]
                                     : static_cast<int>(rng() % 65536) - 32768;
      ASSERT_EQ(k.dotProduct(b.t + tOffset, b.w + wOffset, n), dotProductScalar(a.t + tOffset, a.w + wOffset, n))
          << k.name << ": dot product, round " << round << ", n " << n << ", offsets " << tOffset << ", " << wOffset;
      trainWeightsScalar(a.t + tOffset, a.w + wOffset, n, err);
      k.trainWeights(b.t + tOffset, b.w + wOffset, n, err);
      for (int i = 0; i < kBufferLength; ++i)
        ASSERT_EQ(b.w[i], a.w[i]) << k.name << ": weight " << i << ", round " << round << ", n " << n << ", err " << err
                                  << ", offsets " << tOffset << ", " << wOffset;
    }
  }
}

// The several-set forms (the mixer hands over up to kRowBlock selected sets
// in one pass) must equal the single-set reference applied set by set, in
// order: a set given twice is trained twice, the second time from the first
// time's result, also when the two places fall in different groups of sets
// inside the kernel.
TEST_P(KernelTest, RowFormsMatchScalarReferenceSetBySet) {
  const MixerKernels k = GetParam();
  constexpr int kMaxRows = WeightMixer::kRowBlock;
  std::mt19937 rng(7757);
  for (const int n : kernelCounts()) {
    for (int round = 0; round < 3 * kMaxRows; ++round) {
      const int rows = 1 + round % kMaxRows;
      alignas(64) int16_t tBuffer[kBufferLength];
      alignas(64) int16_t weightsA[kMaxRows][kBufferLength];
      alignas(64) int16_t weightsB[kMaxRows][kBufferLength];
      // The sets start at one position in a cache line, or (odd rounds) each
      // at another, as in a mixer whose sets are not a whole number of lines.
      int setOffset[kMaxRows];
      for (int set = 0; set < kMaxRows; ++set) setOffset[set] = startOffset(round / 3 + (round % 2 ? set : 0));
      const int16_t* t = tBuffer + startOffset(round);
      // Extreme inputs every fourth round, with extreme weights every other
      // time: all pair sums at their limits and weights that saturate.
      const bool extremeInputs = (n + round) % 4 == 0;
      const bool extremeWeights = extremeInputs && (round / 4) % 2 == 0;
      for (int i = 0; i < kBufferLength; ++i)
        tBuffer[i] = static_cast<int16_t>(extremeInputs ? (rng() & 1 ? 32767 : -32768) : rng());
      for (int r = 0; r < kMaxRows; ++r)
        for (int i = 0; i < kBufferLength; ++i)
          weightsA[r][i] = weightsB[r][i] = static_cast<int16_t>(extremeWeights ? (rng() & 1 ? 32767 : -32768) : rng());
      int16_t* rowsA[kMaxRows];
      int16_t* rowsB[kMaxRows];
      int err[kMaxRows];
      for (int r = 0; r < rows; ++r) {
        // Repeated sets: the previous one (round % 3 == 0), or one of three
        // sets in turn, so that sets 0, 3 and 6 are the same (round % 3 == 1).
        const int set = round % 3 == 0 ? (r > 0 ? r - 1 : r) : round % 3 == 1 ? r % 3 : r;
        rowsA[r] = weightsA[set] + setOffset[set];
        rowsB[r] = weightsB[set] + setOffset[set];
        err[r] = extremeWeights ? (r % 2 ? 32767 : -32768)
                                : r % 2 ? 28665 : static_cast<int>(rng() % 65536) - 32768;
      }
      int out[kMaxRows];
      k.dotProductRows(t, rowsB, out, rows, n);
      for (int r = 0; r < rows; ++r)
        ASSERT_EQ(out[r], dotProductScalar(t, rowsA[r], n))
            << k.name << ": set " << r << " of " << rows << ", n " << n << ", round " << round;
      for (int r = 0; r < rows; ++r) trainWeightsScalar(t, rowsA[r], n, err[r]);
      k.trainWeightsRows(t, rowsB, err, rows, n);
      for (int r = 0; r < kMaxRows; ++r)
        for (int i = 0; i < kBufferLength; ++i)
          ASSERT_EQ(weightsB[r][i], weightsA[r][i])
              << k.name << ": set " << r << " of " << rows << ", weight " << i << ", n " << n << ", round " << round;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Available, KernelTest, ::testing::ValuesIn(allKernels()),
                         [](const ::testing::TestParamInfo<MixerKernels>& info) { return std::string(info.param.name); });

TEST(MixerKernels, ScalarReferenceComesFirstAndSelectedOneIsAvailable) {
  const std::vector<MixerKernels> k = allKernels();
  ASSERT_GE(k.size(), 1u);
  EXPECT_EQ(k[0].dotProduct, &dotProductScalar);
  bool found = false;
  for (const MixerKernels& x : k) found |= x.dotProduct == mixerKernels.dotProduct;
  EXPECT_TRUE(found);
}

// A vector variant is offered exactly when the processor (and, for the
// 512-bit registers, the system) supports it, as the compiler's own
// run-time check sees it.
#if defined(__x86_64__)
TEST(MixerKernels, VectorVariantsOfferedExactlyWhenSupported) {
  __builtin_cpu_init();
  const struct {
    const char* name;
    bool supported;
  } variants[] = {
      {"avx2", __builtin_cpu_supports("avx2") != 0},
      {"avx512", __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")},
  };
  const std::vector<MixerKernels> k = allKernels();
  for (const auto& v : variants) {
    bool listed = false;
    for (const MixerKernels& x : k) listed |= std::string(x.name) == v.name;
    EXPECT_EQ(listed, v.supported) << v.name;
  }
}
#endif

class WeightMixerTest : public ::testing::Test, public test::FreshEngine {
 protected:
  void SetUp() override { startEngine(1024); }
};

// One input (the constant 64) is padded to 8 with zeros; two selections of
// ranges 1 and 2 pick sets 0 and 2; after a 1 only the used input's weight
// moves, in both selected sets and nowhere else.
TEST_F(WeightMixerTest, SingleInputPaddedSelectedSetsTrained) {
  WeightMixer m(engine, 16, 4, 2, 224);
  m.train();
  m.addInput(64);
  m.selectContext(0, 1);
  m.selectContext(1, 2);
  // Set sum (64 x 224) >> 8 = 56, v = (56 x 5) >> 8 = 1; the final layer
  // sees (1, 1) with weights 32767: (65534 >> 8) x 15 >> 13 = 0.
  EXPECT_EQ(m.mix(), 2047);
  EXPECT_EQ(m.inputCount(), 8);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(m.inputs()[i], 0);
  EXPECT_EQ(m.selected(0), 0);
  EXPECT_EQ(m.selected(1), 2);
  EXPECT_EQ(m.output(0), logistic(1));
  EXPECT_EQ(m.finalMixer()->inputs()[0], 1);
  EXPECT_EQ(m.finalMixer()->inputs()[1], 1);

  engine.byteState.currentBit = 1;
  m.train();
  // err = (4096 - 2051) x 7 = 14315; b = (128 x 14315) >> 16 = 27; c = 14.
  for (int set : {0, 2}) {
    EXPECT_EQ(m.weightSet(set)[0], 224 + 14) << "set " << set;
    for (int i = 1; i < 16; ++i) EXPECT_EQ(m.weightSet(set)[i], 224) << "set " << set << ", weight " << i;
  }
  for (int set : {1, 3})
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m.weightSet(set)[i], 224) << "unselected set " << set;
  EXPECT_EQ(m.selectedCount(), 0);
  EXPECT_EQ(m.inputCount(), 0);
}

// A first-layer sum beyond 16 bits reaches the final layer as its low 16
// bits: 8 inputs and weights of 32767 give d = 4 x 8388096, v = 655320,
// whose low 16 bits are -40.
TEST_F(WeightMixerTest, LargeFirstLayerSumReachesFinalLayerTruncated) {
  WeightMixer m(engine, 8, 1, 2, 32767);
  m.train();
  for (int i = 0; i < 8; ++i) m.addInput(32767);
  m.selectContext(0, 0);
  m.selectContext(0, 0);
  const int p = m.mix();
  EXPECT_EQ(m.output(0), 4095);
  EXPECT_EQ(m.finalMixer()->inputs()[0], -40);
  EXPECT_EQ(m.finalMixer()->inputs()[1], -40);
  // Final sum (2 x -40 x 32767) >> 8 = -10240; (-10240 x 15) >> 13 = -19.
  EXPECT_EQ(p, logistic(-19));
  EXPECT_EQ(p, 1973);
}

// The whole two-layer mixer against the same arithmetic written out with the
// scalar reference kernels, over many bits of random and extreme inputs:
// whichever form the final layer takes in this build, every probability and
// every weight agrees.
class ReferenceMixer {
 public:
  ReferenceMixer(int n, int m, int s, int w)
      : n_((n + 7) & ~7), weights_(static_cast<size_t>(n_) * m, static_cast<int16_t>(w)),
        finalWeights_((s + 7) & ~7, 32767), inputs_(n_ + 8), finalInputs_((s + 7) & ~7), outputs_(s, 2048) {}

  int step(int bit, const std::vector<int16_t>& in, const std::vector<int>& sets) {
    for (size_t j = 0; j < selected_.size(); ++j)
      trainWeightsScalar(inputs_.data(), row(selected_[j]), count_, ((bit << 12) - outputs_[j]) * 7);
    std::fill(inputs_.begin(), inputs_.end(), 0);
    std::copy(in.begin(), in.end(), inputs_.begin());
    count_ = static_cast<int>(in.size());
    selected_ = sets;
    trainWeightsScalar(finalInputs_.data(), finalWeights_.data(), finalCount_, ((bit << 12) - finalOutput_) * 2);
    std::fill(finalInputs_.begin(), finalInputs_.end(), 0);
    for (size_t j = 0; j < sets.size(); ++j) {
      const int v = static_cast<int32_t>(static_cast<uint32_t>(dotProductScalar(inputs_.data(), row(sets[j]), count_)) * 5u) >> 8;
      outputs_[j] = logistic(v);
      finalInputs_[j] = static_cast<int16_t>(v);
    }
    finalCount_ = static_cast<int>(sets.size());
    const int d = dotProductScalar(finalInputs_.data(), finalWeights_.data(), finalCount_);
    finalOutput_ = logistic(static_cast<int32_t>(static_cast<uint32_t>(d) * 15u) >> 13);
    return finalOutput_;
  }

  int16_t* row(int set) { return weights_.data() + static_cast<size_t>(set) * n_; }
  int16_t finalWeight(int i) const { return finalWeights_[i]; }

 private:
  int n_;
  std::vector<int16_t> weights_, finalWeights_, inputs_, finalInputs_;
  std::vector<int> outputs_, selected_;
  int count_ = 0, finalCount_ = 0, finalOutput_ = 0;
};

TEST_F(WeightMixerTest, MatchesScalarComposition) {
  const struct {
    int inputs, sets, selections, weight;
  } shapes[] = {{20, 12, 2, 224}, {443, 40, 6, 224}, {30, 16, 8, 32767}, {12, 30, 10, -300}};
  for (const auto& shape : shapes) {
    WeightMixer mixer(engine, shape.inputs, shape.sets, shape.selections, shape.weight);
    ReferenceMixer reference(shape.inputs, shape.sets, shape.selections, shape.weight);
    std::mt19937 rng(static_cast<uint32_t>(shape.inputs * 100 + shape.selections));
    const int range = shape.sets / shape.selections;
    for (int step = 0; step < 3000; ++step) {
      const int bit = static_cast<int>(rng() & 1);
      engine.byteState.currentBit = bit;
      // Mostly small inputs, some at and near the 16-bit limits, so that
      // every saturation is reached; a varying count.
      std::vector<int16_t> in(1 + rng() % shape.inputs);
      for (int16_t& x : in) {
        const uint32_t kind = rng() % 16;
        x = static_cast<int16_t>(kind == 0   ? 32767
                                 : kind == 1 ? -32768
                                 : kind < 4  ? static_cast<int>(rng() % 65536) - 32768
                                             : static_cast<int>(rng() % 4095) - 2047);
      }
      std::vector<int> sets;
      mixer.train();
      for (int16_t x : in) mixer.addInput(x);
      for (int j = 0; j < shape.selections; ++j) sets.push_back(j * range + static_cast<int>(rng() % range));
      // Selected one by one (offset by the ranges) or, at odd steps, all
      // at once by their numbers.
      if (step % 2 == 1) {
        mixer.selectSets(sets.data(), shape.selections);
      } else {
        for (int j = 0; j < shape.selections; ++j) mixer.selectContext(sets[j] - j * range, range);
      }
      ASSERT_EQ(mixer.mix(), reference.step(bit, in, sets)) << shape.selections << " selections, step " << step;
    }
    for (int i = 0; i < shape.selections; ++i)
      EXPECT_EQ(mixer.finalMixer()->weightSet(0)[i], reference.finalWeight(i)) << "final weight " << i;
    for (int set = 0; set < shape.sets; ++set)
      for (int i = 0; i < shape.inputs; ++i)
        ASSERT_EQ(mixer.weightSet(set)[i], reference.row(set)[i]) << "set " << set << ", weight " << i;
  }
}

}  // namespace
}  // namespace nuvok
