#pragma once
// Number domains and the start-up tables of the prediction core.
//   probability      int 0..4095, P(next bit = 1) x 4096
//   fine probability uint16 0..65535, P(1) x 65536
//   stretched value  int -2047..2047, log-odds in units of 1/256
#include <cstdint>
#include <cstring>

namespace nuvok {

// Builds logitTable and log16Table. Idempotent; runs before main(), so the
// tables are constants for everything the program does.
void initTables();

inline constexpr int logisticPoints[33] = {1,    2,    3,    6,    10,   16,   27,   45,   73,   120,  194,
                                           310,  488,  747,  1101, 1546, 2047, 2549, 2994, 3348, 3607, 3785,
                                           3901, 3975, 4022, 4050, 4068, 4079, 4085, 4089, 4092, 4093, 4094};
extern int16_t logitTable[4096];
extern uint8_t log16Table[65536];
extern const int byteClass[16];

// logistic() inside -2047..2047: interpolation between the 33 points.
constexpr int interpolateLogistic(int d) {
  const int w = d & 127;
  const int i = (d >> 7) + 16;
  return (logisticPoints[i] * (128 - w) + logisticPoints[i + 1] * w + 64) >> 7;
}

// Every value of logistic() from -2048 to 2048, built by the compiler: the
// interpolation inside, and at the two ends the values of everything beyond
// them.
struct LogisticTable {
  int16_t p[4097] = {};
  constexpr LogisticTable() {
    for (int d = -2047; d <= 2047; ++d) p[d + 2048] = static_cast<int16_t>(interpolateLogistic(d));
    p[0] = 0;
    p[4096] = 4095;
  }
};
inline constexpr LogisticTable logisticTable{};

// Stretched value -> probability, by interpolation between 33 fixed points
// (looked up).
inline int logistic(int d) {
  const uint32_t i = static_cast<uint32_t>(d) + 2048u;
  if (__builtin_expect(i > 4096u, 0)) return d > 0 ? 4095 : 0;
  return logisticTable.p[i];
}

// logistic(i - 2048) for i in 0..4096 (no test).
inline int logisticAt(uint32_t i) { return logisticTable.p[i]; }

// Probability -> least stretched value whose logistic reaches it.
inline int logit(int p) { return logitTable[p]; }

// About 16 x log2(x), for x in 0..65535.
inline int log16(int x) { return log16Table[x]; }

// Scrambles a model's context value with its position in a map's context list.
inline uint32_t spreadContext(uint32_t value, int index) {
  uint32_t h = value * 123456791u + static_cast<uint32_t>(index);
  h = (h << 16) | (h >> 16);
  return h * 987654323u + static_cast<uint32_t>(index);
}

// The run's lagged-Fibonacci sequence (one per engine); drawn only by the
// bit-history state transition, so its position depends only on the data
// coded so far. Each value is the XOR of the values 24 and 55 places before
// it; they are made a block at a time, so that a draw is a read.
class RandomSequence {
 public:
  void seed();
  [[gnu::always_inline]] uint32_t next() {
    if (__builtin_expect(next_ == kLag + kBlock, 0)) refill();
    return values_[next_++];
  }
  // For code that takes several values at once: how many follow before the
  // next refill, the first of them, and taking n of them (n at most
  // available()).
  [[gnu::always_inline]] int available() const { return kLag + kBlock - next_; }
  [[gnu::always_inline]] const uint32_t* upcoming() const { return values_ + next_; }
  [[gnu::always_inline]] void skip(int n) { next_ += n; }

 private:
  static constexpr int kLag = 55;
  static constexpr int kBlock = 256;
  // The block after values_[0..kLag - 1], which follow each other.
  [[gnu::always_inline]] void refill() {
    static_assert(kBlock >= kLag);
    std::memcpy(values_, values_ + kBlock, kLag * sizeof(uint32_t));
    for (int i = kLag; i < kLag + kBlock; ++i) values_[i] = values_[i - 24] ^ values_[i - kLag];
    next_ = kLag;
  }

  // The kLag values before the block, then the block.
  uint32_t values_[kLag + kBlock] = {};
  int next_ = kLag + kBlock;
};

}  // namespace nuvok
