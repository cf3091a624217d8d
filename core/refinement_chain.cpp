#include "core/refinement_chain.h"

#include "core/byte_state.h"
#include "core/tables.h"

namespace nuvok {

namespace {
constexpr uint32_t K1 = 30005491u;
constexpr uint32_t K2 = 110002499u;
constexpr uint32_t K3 = 50004239u;
}  // namespace

RefinementChain::RefinementChain(EngineState& engine)
    : bs_(engine.byteState),
      refinerA_(engine, 256),
      refinerB_(engine, 32768),
      refinerC_(engine, 32768),
      refinerD_(engine, 131072),
      refinerE_(engine, 65536),
      refinerF_(engine, 65536),
      byteC_(byteContextC()),
      byteD_(byteContextD()) {}

int RefinementChain::missScore() const {
  static const int t1[4] = {0, 4, 3, 7};
  static const int t2[4] = {0, 6, 6, 12};
  const uint32_t m = bs_.missHistory;
  int s = t1[(m >> 5) & 3] + t2[(m >> 3) & 3] + t2[(m >> 1) & 3] + 1 + bs_.missCount;
  if (m & 1) s += 8;
  s /= 2;
  return s > 9 ? 9 : s;
}

// contextD() but for the bits of the current byte (the same for all of them).
uint32_t RefinementChain::byteContextD() const {
  const ByteState& bs = bs_;
  const uint32_t a = (bs.doubledPunctBytes >> 8) & 0xFF;
  const uint32_t u = (bs.doubledPunctBytes >> 16) & 0x80FF;
  const uint32_t c1 = static_cast<uint32_t>(bs.recentBytes[1]);
  const uint32_t h = a * K1 + c1 * K2 + u * K3;
  uint32_t x = ((h >> 5) & 0x1FFFF0) ^ (u & 0x80F0);
  x = (x >> 1) ^ ((c1 ^ a) & 0xFFFF8);
  return (x >> 3) ^ (h & 0x1FFFF);
}

uint32_t RefinementChain::contextD() const {
  return byteContextD() ^ (static_cast<uint32_t>(bs_.partialByte) * 2);
}

uint32_t RefinementChain::contextB() const {
  const ByteState& bs = bs_;
  const uint32_t a = bs.weakHistory & 0x7FF;
  const uint32_t h = a * K1 + 0xBB29A388u;
  return ((((h >> 6) & 0x3FFF8) ^ ((a ^ 0xFFFFFFE7u) & 0x3FFF8)) >> 3) ^
         (static_cast<uint32_t>(bs.partialByte) << 3) ^ (h & 0x7FFF);
}

uint32_t RefinementChain::contextE() const {
  const ByteState& bs = bs_;
  const uint32_t pb = static_cast<uint32_t>(bs.partialByte);
  const uint32_t a = bs.markedClassHistory & 0xFFFFF;
  const uint32_t h = a * K1 + pb * K2 - K3;
  return ((((pb ^ a) & 0x7FFF8) ^ (((~h) >> 6) & 0x7FFF8)) >> 3) ^ (h & 0xFFFF);
}

// contextC() but for the bits of the current byte.
uint32_t RefinementChain::byteContextC() const {
  const uint32_t a = bs_.doubledPunctBytes & 0x80FFFF;
  const uint32_t h = a * K1 + 0x799896EAu;
  return ((((h >> 6) & 0x3FFF8) ^ ((a ^ 0xFFFFFFEFu) & 0x3FFF8)) >> 3) ^ (h & 0x7FFF);
}

uint32_t RefinementChain::contextC() const {
  return byteContextC() ^ (static_cast<uint32_t>(bs_.partialByte) << 5);
}

uint32_t RefinementChain::contextF() const {
  const ByteState& bs = bs_;
  const uint32_t m = static_cast<uint32_t>(missScore());
  const uint32_t a = bs.doubledPunctBytes & 0x80FF;
  const uint32_t h = a * K1 + m * K2 - K3;
  return (((((~h) >> 6) & 0x7FFF8) ^ ((m ^ a) & 0x7FFF8)) >> 3) ^ (h & 0xFFFF) ^
         (static_cast<uint32_t>(bs.partialByte) << 2);
}

void RefinementChain::prefetch() {
  // The parts of C and D that only change with a byte (every byte enters
  // the byte state at bit position 0).
  if (bs_.bitPosition == 0) {
    byteC_ = byteContextC();
    byteD_ = byteContextD();
  }
  const uint32_t partial = static_cast<uint32_t>(bs_.partialByte);
  rows_[0] = refinerB_.row(static_cast<int>(contextB()));
  rows_[1] = refinerC_.row(static_cast<int>(byteC_ ^ (partial << 5)));
  rows_[2] = refinerD_.row(static_cast<int>(byteD_ ^ (partial * 2)));
  rows_[3] = refinerE_.row(static_cast<int>(contextE()));
  rows_[4] = refinerF_.row(static_cast<int>(contextF()));
  ProbabilityRefiner::prefetchRow(rows_[0]);
  ProbabilityRefiner::prefetchRow(rows_[1]);
  ProbabilityRefiner::prefetchRow(rows_[2]);
  ProbabilityRefiner::prefetchRow(rows_[3]);
  ProbabilityRefiner::prefetchRow(rows_[4]);
}

int RefinementChain::refinePrefetched(int p) {
  const ByteState& bs = bs_;
  int r = 6;
  if (bs.bytesCoded > 0x380000u) ++r;
  if (bs.bytesCoded > 0xE00000u) ++r;
  // The learning targets of the bit just coded at the three rates in use.
  const int bit = bs.currentBit;
  const int g3 = ProbabilityRefiner::target(bit, 3);
  const int gr = ProbabilityRefiner::target(bit, r);
  const int gr1 = ProbabilityRefiner::target(bit, r + 1);
  const int a = refinerA_.refine(logit(p), refinerA_.row(bs.partialByte), 3, g3);
  const int p1 = (a + 7 * p + 4) >> 3;
  const int d = refinerD_.refine(logit(p1), rows_[2], r, gr);
  const int b = refinerB_.refine(logit(p), rows_[0], r + 1, gr1);
  const int e = refinerE_.refine(logit(b), rows_[3], r, gr);
  const int c = refinerC_.refine(logit(p), rows_[1], r, gr);
  const int f = refinerF_.refine(logit(d), rows_[4], r, gr);
  if ((bs.missHistory & 0xFF) == 0) return (5 * d + 12 * e + 4 * c + 11 * f + 16) >> 5;
  return (d + 11 * e + 6 * c + 14 * f + 16) >> 5;
}

}  // namespace nuvok
