// The hashed context map: slot lookup and replacement in 64-byte buckets,
// bit histories per context, run information, and the inputs it adds.
#include "core/hashed_context_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/engine_harness.h"

namespace nuvok {
namespace {

struct BitResult {
  std::vector<int> inputs;
  int known;
};

class HashedContextMapTest : public ::testing::Test, public test::FreshEngine {
 protected:
  // A fresh engine for each case (SetUp runs again between the cases of a
  // test, and before each run of run()).
  void SetUp() override {
    map.reset();
    mixer.reset();
    renewEngine();
    startEngine(1024);
  }

  void build(int64_t sizeBytes, int contexts) {
    map = std::make_unique<HashedContextMap>(engine, sizeBytes, contexts);
    mixer = std::make_unique<WeightMixer>(engine, contexts * 6 + 8, 1, 1, 0);
  }

  // Runs one byte b through the map with the given context values, as the
  // model would: contexts set at bit position 0, mix at every bit, the bit
  // just coded in currentBit. Returns the inputs and count of each bit.
  std::array<BitResult, 8> code(const std::vector<uint32_t>& contexts, int b) {
    std::array<BitResult, 8> out;
    ByteState& bs = engine.byteState;
    for (int pos = 0; pos < 8; ++pos) {
      bs.bitPosition = pos;
      bs.partialByte = (b + 256) >> (8 - pos);
      if (pos == 0)
        for (uint32_t v : contexts) map->setContext(v);
      mixer->train();
      out[pos].known = map->mix(*mixer);
      out[pos].inputs.assign(mixer->inputs(), mixer->inputs() + mixer->inputCount());
      bs.currentBit = (b >> (7 - pos)) & 1;
    }
    bs.recentBytes[1] = b;
    return out;
  }

  // The slot holding context value v at index i for bit position 0.
  const uint8_t* byteSlotOf(uint32_t v, int i) const {
    const uint32_t h = spreadContext(v, i);
    const uint32_t checksum = ((((h >> 16) >> 3) << 3) + static_cast<uint32_t>(i)) & 0xFFFF;
    const ContextBucket& bucket = map->bucket((h + 1) & map->bucketMask());
    for (int j = 0; j < 7; ++j)
      if (bucket.checksums[j] == checksum) return bucket.slots[j];
    return nullptr;
  }

  int usedBuckets() const {
    int used = 0;
    for (uint32_t i = 0; i <= map->bucketMask(); ++i) {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(&map->bucket(i));
      bool any = false;
      for (int k = 0; k < 64; ++k) any |= p[k] != 0;
      used += any;
    }
    return used;
  }

  std::unique_ptr<HashedContextMap> map;
  std::unique_ptr<WeightMixer> mixer;
};

constexpr uint32_t kV = 12345;  // byte-slot bucket 621 in a map of 1024 buckets
constexpr uint32_t kW = 777;    // bucket 916
constexpr int kByte = 0xB4;     // 1011 0100

// A context met for the first time: state 0 at bits 0 and 1, no slot from
// bit 2 on, run input 0; for state 0 the third input is 0 and the fourth and
// fifth are 2q - 255 and 255 - 2q.
TEST_F(HashedContextMapTest, FirstOccurrence) {
  build(65536, 1);
  const auto bits = code({kV}, kByte);
  for (int pos = 0; pos < 8; ++pos) {
    const std::vector<int>& in = bits[pos].inputs;
    ASSERT_EQ(in.size(), 6u);
    EXPECT_EQ(bits[pos].known, 0) << "bit " << pos;
    EXPECT_EQ(in[0], 0) << "run input, bit " << pos;
    EXPECT_LE(std::abs(in[2]), 1) << "2q - 255 with q about 128, bit " << pos;
    EXPECT_EQ(in[3], 0) << "bit " << pos;
    EXPECT_EQ(in[4], in[2]) << "bit " << pos;
    EXPECT_EQ(in[5], -in[2]) << "bit " << pos;
  }
  // Only the byte slot's bucket was looked up (bucket 0 holds the run
  // information the map starts with).
  EXPECT_EQ(usedBuckets(), 2);

  code({kW}, 0x00);  // the run update of kV's slot happens here
  const uint8_t* s = byteSlotOf(kV, 0);
  ASSERT_NE(s, nullptr);
  // First bit 1: state 2 at byte 0; second bit 0: state 1 at byte 1 + 1.
  const std::array<int, 7> expected = {2, 0, 1, 2, kByte, 0, 0};
  for (int k = 0; k < 7; ++k) EXPECT_EQ(s[k], expected[k]) << "slot byte " << k;
}

// Met a second time: the pending fill gives every bit of the earlier byte a
// state of 1 or 2, and the run input predicts that byte with log16[3] << 3.
TEST_F(HashedContextMapTest, SecondOccurrencePredictsTheEarlierByte) {
  build(65536, 1);
  code({kV}, kByte);
  code({kW}, 0x00);
  const auto bits = code({kV}, kByte);
  for (int pos = 0; pos < 8; ++pos) {
    const std::vector<int>& in = bits[pos].inputs;
    const int bit = (kByte >> (7 - pos)) & 1;
    EXPECT_EQ(bits[pos].known, 1) << "bit " << pos;
    EXPECT_EQ(in[0], bit ? 200 : -200) << "run input, bit " << pos;
    // State 2 (one 1 seen): third input st, fourth q, fifth 255 - q.
    // State 1 (one 0 seen): third input -st, fourth q - 255, fifth -q.
    EXPECT_EQ(in[3], bit ? in[1] : -in[1]) << "bit " << pos;
    if (bit) {
      EXPECT_GE(in[4], 0);
      EXPECT_EQ(in[4] + in[5], 255) << "bit " << pos;
    } else {
      EXPECT_LE(in[4], 0);
      EXPECT_EQ(in[4] + in[5], -255) << "bit " << pos;
    }
  }
}

// The most contexts a map takes: each keeps its own fields (a second meeting
// predicts the earlier byte in every one of them); one more is refused.
TEST_F(HashedContextMapTest, SixtyFourContextsKeepTheirOwnFields) {
  build(int64_t{1} << 20, 64);
  std::vector<uint32_t> first, other;
  for (uint32_t i = 0; i < 64; ++i) first.push_back(kV + 1000 * i), other.push_back(kW + 1000 * i);
  code(first, kByte);
  code(other, 0x00);
  const auto bits = code(first, kByte);
  for (int pos = 0; pos < 8; ++pos) {
    const int bit = (kByte >> (7 - pos)) & 1;
    EXPECT_EQ(bits[pos].known, 64) << "bit " << pos;
    for (int i = 0; i < 64; ++i) EXPECT_EQ(bits[pos].inputs[6 * i], bit ? 200 : -200) << "context " << i << ", bit " << pos;
  }
  EXPECT_THROW(HashedContextMap(engine, int64_t{1} << 20, 65), std::invalid_argument);
}

// count/2 is the run of the same byte, the low bit that another byte was
// seen; even counts use a shift of 3, odd counts 2.
TEST_F(HashedContextMapTest, RunCountsAndTheirInputs) {
  const int b = 0xB4, d = 0x35;
  const struct {
    std::vector<int> earlier;  // bytes seen in the context before
    int count, magnitude, predicted;
  } cases[] = {
      {{b}, 2, 25 << 3, b},        // log16[3] = 25
      {{b, b}, 4, 37 << 3, b},     // log16[5] = 37
      {{b, d}, 1, 16 << 2, d},     // log16[2] = 16
      {{b, d, d}, 3, 32 << 2, d},  // log16[4] = 32
      {std::vector<int>(130, b), 254, 127 << 3, b},  // capped; log16[255] = 127
  };
  for (const auto& c : cases) {
    SetUp();
    build(65536, 1);
    for (int x : c.earlier) {
      code({kV}, x);
      code({kW}, 0x00);
    }
    const auto bits = code({kV}, 0x80);
    const uint8_t* s = byteSlotOf(kV, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s[3], c.count) << c.earlier.size() << " earlier bytes";
    EXPECT_EQ(bits[0].inputs[0], (c.predicted & 0x80) ? c.magnitude : -c.magnitude) << c.earlier.size() << " earlier bytes";
  }
}

struct Replacement {
  const char* what;
  std::array<int, 7> priorities;
  int recency, replaced;
};

class BucketReplacementTest : public HashedContextMapTest, public ::testing::WithParamInterface<Replacement> {};

// A full bucket and a new checksum: the slot with the least first-bit state
// goes, but never the most recent or second most recent one; ties go to the
// lower slot; recency becomes 0xF0 plus the slot.
TEST_P(BucketReplacementTest, ReplacesTheLeastAdvancedOlderSlot) {
  const Replacement& c = GetParam();
  build(4096, 1);
  ContextBucket& bucket = map->bucket(5);
  for (int j = 0; j < 7; ++j) {
    bucket.checksums[j] = static_cast<uint16_t>(100 + j);
    for (int k = 0; k < 7; ++k) bucket.slots[j][k] = static_cast<uint8_t>(k == 0 ? c.priorities[j] : 40 + k);
  }
  bucket.recency = static_cast<uint8_t>(c.recency);
  uint8_t* slot = map->find(5, 999);
  EXPECT_EQ(slot, bucket.slots[c.replaced]);
  EXPECT_EQ(bucket.checksums[c.replaced], 999);
  EXPECT_EQ(bucket.recency, 0xF0 | c.replaced);
  for (int k = 0; k < 7; ++k) EXPECT_EQ(bucket.slots[c.replaced][k], 0) << "slot byte " << k;
  for (int j = 0; j < 7; ++j) {
    if (j == c.replaced) continue;
    EXPECT_EQ(bucket.checksums[j], 100 + j);
    EXPECT_EQ(bucket.slots[j][0], c.priorities[j]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BucketReplacementTest,
    ::testing::Values(Replacement{"least is old", {5, 3, 9, 1, 7, 2, 8}, 0x21, 3},
                      Replacement{"least two are the recent ones", {5, 3, 9, 1, 7, 2, 8}, 0x35, 1},
                      Replacement{"ties go to the lower slot", {4, 4, 4, 4, 4, 4, 4}, 0x10, 2},
                      Replacement{"no second most recent", {9, 9, 9, 9, 9, 9, 1}, 0xF6, 0},
                      Replacement{"most recent is the least", {6, 6, 6, 6, 0, 6, 6}, 0x04, 1}));

TEST_F(HashedContextMapTest, FindHitsUpdateRecency) {
  build(4096, 1);
  ContextBucket& bucket = map->bucket(2);
  for (int j = 0; j < 7; ++j) {
    bucket.checksums[j] = static_cast<uint16_t>(200 + j);
    bucket.slots[j][0] = 1;
  }
  bucket.recency = 0x21;
  EXPECT_EQ(map->find(2, 201), bucket.slots[1]);
  EXPECT_EQ(bucket.recency, 0x21) << "hit at the most recent slot";
  EXPECT_EQ(map->find(2, 204), bucket.slots[4]);
  EXPECT_EQ(bucket.recency, 0x14);
  EXPECT_EQ(map->find(2, 202), bucket.slots[2]);
  EXPECT_EQ(bucket.recency, 0x42);
}

// The vector lookup against the slot-by-slot scan: random lookups in a few
// buckets, with few checksums (so hits, misses, duplicate zero checksums of
// untouched slots and every recency pattern occur), random priorities written
// into the slots found, now and then a random recency byte or a bucket
// cleared back to untouched.
TEST_F(HashedContextMapTest, FindEqualsTheSlotBySlotReference) {
  constexpr int kBuckets = 16;
  HashedContextMap vector(engine, kBuckets * 64, 1), reference(engine, kBuckets * 64, 1);
  std::mt19937 rng(12345);
  const auto random = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  for (int round = 0; round < 50000; ++round) {
    const uint32_t b = random(kBuckets);
    const uint32_t checksum = random(12) * 0x1111u & 0xFFFF;
    if (random(64) == 0) {
      // Back to untouched: seven slots with checksum 0.
      std::memset(&vector.bucket(b), 0, 64);
      std::memset(&reference.bucket(b), 0, 64);
    }
    if (random(8) == 0) {
      const auto recency = static_cast<uint8_t>(random(256));
      vector.bucket(b).recency = recency;
      reference.bucket(b).recency = recency;
    }
    uint8_t* v = vector.find(b, checksum);
    uint8_t* r = reference.findReference(b, checksum);
    ASSERT_EQ(v - reinterpret_cast<uint8_t*>(&vector.bucket(0)), r - reinterpret_cast<uint8_t*>(&reference.bucket(0)))
        << "round " << round;
    const auto priority = static_cast<uint8_t>(random(4) == 0 ? 0 : random(256));
    v[0] = priority;
    r[0] = priority;
    ASSERT_EQ(std::memcmp(&vector.bucket(b), &reference.bucket(b), 64), 0) << "round " << round;
  }
}

// The checksum carries the context index in its low 3 bits, except in the
// compact mode used by the low-order model.
TEST_F(HashedContextMapTest, ChecksumsOfContextIndexes) {
  build(65536, 10);
  for (int i = 0; i < 10; ++i) map->setContext(0);
  EXPECT_EQ(map->contextHash(6), 0x74320006u);
  const struct {
    int index, bits;
    uint32_t checksum;
  } cases[] = {{6, 3, 0x7436}, {6, 0, 0x7432}, {9, 3, 0xAE51}, {9, 0, 0xAE4B}};
  for (const auto& c : cases) {
    engine.byteState.checksumIndexBits = c.bits;
    EXPECT_EQ(map->checksumOf(c.index), c.checksum) << "index " << c.index << ", bits " << c.bits;
  }
}

// Every vector form of the per-bit loop against the scalar reference: the
// same bytes and context values run through a map with each, and at every
// bit the inputs, the count of known contexts and the random draws must be
// equal, and at the end every bucket byte. Context values come from a small
// pool and small maps are used too, so that contexts share buckets, slots
// are replaced, runs grow and break and states reach the random range.
struct KernelCase {
  const char* name;
  int64_t sizeBytes;
  int contexts;
  uint32_t pool;  // distinct context values per context index
  int alphabet;   // distinct bytes
  int checksumBits = 3;  // 0: the compact mode, five inputs per context
  bool lowOrderSections = false;  // the sections of the low-order model instead of one map
  // Now and then contexts 2k and 2k + 1 get values that spread alike, so
  // that (in the compact mode, with equal checksums) they share every slot.
  bool sharedSlots = false;
  bool pairBlocks = false;  // the six inputs in pair blocks
};

// The inverse of an odd number modulo 2^32.
uint32_t inverseOf(uint32_t a) {
  uint32_t x = a;
  for (int k = 0; k < 5; ++k) x *= 2 - a * x;
  return x;
}

// A value that context index `index` spreads to h.
uint32_t valueSpreadingTo(uint32_t h, int index) {
  const uint32_t i = static_cast<uint32_t>(index);
  uint32_t x = (h - i) * inverseOf(987654323u);
  x = (x << 16) | (x >> 16);
  return (x - i) * inverseOf(123456791u);
}

// The low-order model's five sections.
constexpr MapSection kLowOrderSections[] = {{8192, 2}, {16384, 4}, {65536, 3}, {32768, 4}, {131072, 3}};

HashedMapKernels scalarHashedMapKernels() {
  HashedMapKernels k[4];
  availableHashedMapKernels(k, 4);
  return k[0];
}

// Every variant but the scalar reference (which comes first).
std::vector<HashedMapKernels> vectorHashedMapKernels() {
  HashedMapKernels k[4];
  const int n = availableHashedMapKernels(k, 4);
  return std::vector<HashedMapKernels>(k + 1, k + n);
}

class HashedMapKernelTest : public HashedContextMapTest,
                            public ::testing::WithParamInterface<std::tuple<HashedMapKernels, KernelCase>> {
 protected:
  // Inputs and counts of every bit, then the bucket bytes and the next
  // random number.
  std::vector<int> run(const HashedMapKernels& kernels, const KernelCase& c) {
    SetUp();
    engine.byteState.checksumIndexBits = c.checksumBits;
    int64_t buckets = c.sizeBytes / 64;
    if (c.lowOrderSections) {
      map = std::make_unique<HashedContextMap>(engine, kLowOrderSections, 5);
      mixer = std::make_unique<WeightMixer>(engine, c.contexts * 6 + 8, 1, 1, 0);
      buckets = 0;
      for (const MapSection& section : kLowOrderSections) buckets += section.sizeBytes / 64;
    } else {
      build(c.sizeBytes, c.contexts);
    }
    map->useKernels(kernels);
    if (c.pairBlocks) map->usePairBlocks();
    std::mt19937 rng(2024);
    std::vector<int> out;
    std::vector<uint32_t> values(static_cast<size_t>(c.contexts));
    int b = 0;
    for (int n = 0; n < 1500; ++n) {
      for (int i = 0; i < c.contexts; ++i) values[i] = (rng() % c.pool) * 977u + static_cast<uint32_t>(i % 3);
      if (c.sharedSlots && rng() % 2 == 0)
        for (int i = 0; i + 1 < c.contexts; i += 2) {
          values[i + 1] = valueSpreadingTo(spreadContext(values[i], i), i + 1);
          EXPECT_EQ(spreadContext(values[i + 1], i + 1), spreadContext(values[i], i));
        }
      // Mostly a byte that follows from the last one, so that runs form.
      b = rng() % 4 == 0 ? static_cast<int>(rng() % c.alphabet) : (b * 7 + 3) % c.alphabet;
      for (const BitResult& r : code(values, 'a' + b)) {
        out.insert(out.end(), r.inputs.begin(), r.inputs.end());
        out.push_back(r.known);
      }
    }
    for (int64_t i = 0; i <= buckets; ++i) {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(&map->bucket(static_cast<uint32_t>(i)));
      out.insert(out.end(), p, p + 64);
    }
    out.push_back(static_cast<int>(engine.randomSequence.next()));
    return out;
  }
};

// A processor without vector forms has nothing to compare.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HashedMapKernelTest);

TEST_P(HashedMapKernelTest, EqualsTheScalarReference) {
  const auto& [kernels, c] = GetParam();
  const std::vector<int> reference = run(scalarHashedMapKernels(), c);
  const std::vector<int> vector = run(kernels, c);
  ASSERT_EQ(vector.size(), reference.size());
  for (size_t k = 0; k < reference.size(); ++k) ASSERT_EQ(vector[k], reference[k]) << "value " << k;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HashedMapKernelTest,
    ::testing::Combine(::testing::ValuesIn(vectorHashedMapKernels()),
                       ::testing::Values(KernelCase{"crowded", 4096, 7, 40, 6}, KernelCase{"six", 8192, 6, 200, 12},
                                         KernelCase{"many", 65536, 45, 30, 5},
                                         KernelCase{"partial_groups", 16384, 13, 60, 9},
                                         KernelCase{"roomy", 1 << 20, 45, 500, 20},
                                         KernelCase{"compact", 16384, 13, 60, 9, 0},
                                         KernelCase{"compact_crowded", 4096, 8, 30, 6, 0},
                                         KernelCase{"compact_shared_slots", 16384, 13, 60, 9, 0, false, true},
                                         KernelCase{"pair_blocks", 65536, 45, 30, 5, 3, false, false, true},
                                         // Contexts whose lookups reach each other's byte slots (at bit 5
                                         // up to 62 buckets on).
                                         KernelCase{"far_lookups", 8192, 13, 40, 30},
                                         KernelCase{"partial_pair_blocks", 16384, 13, 60, 9, 3, false, false, true},
                                         KernelCase{"low_order_sections", 0, 16, 40, 8, 0, true})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// In pair blocks every context gives the same three pairs as in the
// interleaved order, at the block positions of its group of eight, and the
// map learns alike.
TEST_F(HashedMapKernelTest, PairBlocksHoldEachContextsPairs) {
  for (const int contexts : {6, 13, 45}) {
    SCOPED_TRACE(contexts);
    const KernelCase interleaved{"interleaved", 65536, contexts, 30, 5};
    KernelCase blocked = interleaved;
    blocked.pairBlocks = true;
    const std::vector<int> a = run(scalarHashedMapKernels(), interleaved);
    const std::vector<int> b = run(scalarHashedMapKernels(), blocked);
    ASSERT_EQ(a.size(), b.size());
    const size_t perBit = 6 * static_cast<size_t>(contexts) + 1;
    const size_t bits = 1500 * 8;
    for (size_t bit = 0; bit < bits; ++bit) {
      const int* x = a.data() + bit * perBit;
      const int* y = b.data() + bit * perBit;
      for (int i = 0; i < contexts; ++i) {
        const int first = i & ~7, n = std::min(8, contexts - first);
        for (int k = 0; k < 3; ++k)
          for (int half = 0; half < 2; ++half)
            ASSERT_EQ(y[6 * first + 2 * (k * n + (i & 7)) + half], x[6 * i + 2 * k + half])
                << "bit " << bit << " context " << i << " pair " << k;
      }
      ASSERT_EQ(y[perBit - 1], x[perBit - 1]) << "bit " << bit;
    }
    // The buckets and the random sequence after the run.
    ASSERT_TRUE(std::equal(a.begin() + bits * perBit, a.end(), b.begin() + bits * perBit));
  }
}

// The scalar loop comes first with no vector members; every other variant
// has both; the one new maps use is among them (the scalar one in a build
// that forces it, the last one otherwise).
TEST(HashedMapKernels, ScalarReferenceComesFirstAndSelectedOneIsAvailable) {
  HashedMapKernels k[4];
  const int n = availableHashedMapKernels(k, 4);
  ASSERT_GE(n, 1);
  EXPECT_EQ(k[0].chooseSlots, nullptr);
  EXPECT_EQ(k[0].addInputs, nullptr);
  EXPECT_EQ(k[0].addCompactInputs, nullptr);
  for (int i = 1; i < n; ++i) EXPECT_TRUE(k[i].chooseSlots && k[i].addInputs && k[i].addCompactInputs) << k[i].name;
#ifdef NUVOK_FORCE_SCALAR
  EXPECT_EQ(hashedMapKernels.chooseSlots, nullptr);
#else
  EXPECT_EQ(hashedMapKernels.chooseSlots, k[n - 1].chooseSlots);
#endif
}

// Sections in one map object behave exactly as separate maps run one after
// the other: the same inputs in the same order, the same count of known
// contexts, the same random draws, the same bucket bytes per section, and
// the same accounted memory. The merged map has enough contexts for the
// vector form; each separate map runs the scalar loop.
TEST(HashedMapSections, BehaveAsSeparateMaps) {
  constexpr MapSection kSections[] = {{4096, 2}, {8192, 3}, {4096, 1}};
  struct Run {
    std::vector<int> values;  // inputs and counts of every bit, buckets, next random number
    int64_t accounted;
  };
  const auto run = [&](bool merged, int checksumBits, const HashedMapKernels& kernels) {
    test::FreshEngine fresh;
    fresh.startEngine(1024);
    EngineState& engine = fresh.engine;
    ByteState& bs = engine.byteState;
    bs.checksumIndexBits = checksumBits;
    const int64_t before = engine.memory.used;
    std::vector<std::unique_ptr<HashedContextMap>> maps;
    if (merged) {
      maps.push_back(std::make_unique<HashedContextMap>(engine, kSections, 3));
    } else {
      for (const MapSection& section : kSections)
        maps.push_back(std::make_unique<HashedContextMap>(engine, section.sizeBytes, section.contexts));
    }
    Run out{{}, engine.memory.used - before};
    for (auto& m : maps) m->useKernels(kernels);
    WeightMixer mixer(engine, 6 * 6 + 8, 1, 1, 0);
    std::mt19937 rng(77);
    int b = 0;
    for (int n = 0; n < 2000; ++n) {
      std::vector<uint32_t> values;
      for (int i = 0; i < 6; ++i) values.push_back(rng() % 25);
      b = rng() % 3 == 0 ? static_cast<int>(rng() % 7) : (b * 5 + 1) % 7;
      const int byte = 'a' + b;
      for (int pos = 0; pos < 8; ++pos) {
        bs.bitPosition = pos;
        bs.partialByte = (byte + 256) >> (8 - pos);
        if (pos == 0) {
          size_t next = 0;
          for (size_t k = 0; k < maps.size(); ++k) {
            const int contexts = merged ? 6 : kSections[k].contexts;
            for (int i = 0; i < contexts; ++i) maps[k]->setContext(values[next++]);
          }
        }
        mixer.train();
        int known = 0;
        for (auto& m : maps) known += m->mix(mixer);
        out.values.insert(out.values.end(), mixer.inputs(), mixer.inputs() + mixer.inputCount());
        out.values.push_back(known);
        bs.currentBit = (byte >> (7 - pos)) & 1;
      }
      bs.recentBytes[1] = byte;
    }
    uint32_t first = 0;
    for (size_t k = 0; k < 3; ++k) {
      const uint32_t buckets = static_cast<uint32_t>(kSections[k].sizeBytes / 64);
      for (uint32_t i = 0; i < buckets; ++i) {
        const HashedContextMap& m = merged ? *maps[0] : *maps[k];
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&m.bucket(merged ? first + i : i));
        out.values.insert(out.values.end(), p, p + 64);
      }
      first += buckets;
    }
    out.values.push_back(static_cast<int>(engine.randomSequence.next()));
    return out;
  };
  std::vector<HashedMapKernels> kernels = vectorHashedMapKernels();
  kernels.insert(kernels.begin(), scalarHashedMapKernels());
  for (const HashedMapKernels& k : kernels) {
    for (int checksumBits : {3, 0}) {
      const Run separate = run(false, checksumBits, scalarHashedMapKernels());
      const Run merged = run(true, checksumBits, k);
      EXPECT_EQ(merged.accounted, separate.accounted);
      ASSERT_EQ(merged.values.size(), separate.values.size());
      for (size_t i = 0; i < separate.values.size(); ++i)
        ASSERT_EQ(merged.values[i], separate.values[i]) << k.name << ", checksum bits " << checksumBits << ", value " << i;
    }
  }
}

TEST_F(HashedContextMapTest, InputsPerContext) {
  const struct {
    int contexts, checksumBits, perContext;
  } cases[] = {{7, 3, 6}, {45, 3, 6}, {2, 0, 5}, {4, 0, 5}};
  for (const auto& c : cases) {
    SetUp();
    build(65536, c.contexts);
    engine.byteState.checksumIndexBits = c.checksumBits;
    // Before any contexts are set (the first byte of a run) nothing is added.
    mixer->train();
    EXPECT_EQ(map->mix(*mixer), 0);
    EXPECT_EQ(mixer->inputCount(), 0);
    std::vector<uint32_t> values;
    for (int i = 0; i < c.contexts; ++i) values.push_back(1000u + static_cast<uint32_t>(i));
    const auto bits = code(values, 0x5C);
    for (int pos = 0; pos < 8; ++pos)
      EXPECT_EQ(bits[pos].inputs.size(), static_cast<size_t>(c.contexts * c.perContext)) << "bit " << pos;
    EXPECT_EQ(map->contextsSet(), 0) << "contexts are set anew after bit 7";
  }
}

}  // namespace
}  // namespace nuvok
