#pragma once
// The six refiners between the mixer and the coder, and their averaging with
// one of two weight sets chosen by how well the last eight bits went.
#include <cstdint>

#include "core/engine_state.h"
#include "core/probability_refiner.h"

namespace nuvok {

class RefinementChain {
 public:
  // Creates the refiners in their fixed order (A, B, C, D, E, F).
  explicit RefinementChain(EngineState& engine);
  // The bytes the six refiners add to the engine's memory account.
  static int64_t accountedBytes();

  // p: the mixer's probability for the next bit. Returns the coder's.
  int refine(int p) {
    prefetch();
    return refinePrefetched(p);
  }

  // Once the byte state is updated for the bit just coded and before the
  // model predicts, at every bit: takes the five context numbers (they do
  // not depend on p) and starts loading their rows.
  void prefetch();
  // refine(p) with the context numbers of the last prefetch(); the byte
  // state must not have changed since.
  int refinePrefetched(int p);

  // Context numbers, from the shared byte state (already updated for the
  // bit just coded).
  uint32_t contextB() const;
  uint32_t contextC() const;
  uint32_t contextD() const;
  uint32_t contextE() const;
  uint32_t contextF() const;
  int missScore() const;

 private:
  // The refiners' context counts, A to F.
  static constexpr int kContexts[6] = {256, 32768, 32768, 131072, 65536, 65536};

  uint32_t byteContextC() const;
  uint32_t byteContextD() const;

  const ByteState& bs_;
  ProbabilityRefiner refinerA_;
  ProbabilityRefiner refinerB_;
  ProbabilityRefiner refinerC_;
  ProbabilityRefiner refinerD_;
  ProbabilityRefiner refinerE_;
  ProbabilityRefiner refinerF_;
  // The rows of B, C, D, E and F for the context numbers taken by
  // prefetch().
  uint16_t* rows_[5] = {};
  // byteContextC() and byteContextD(), taken at the byte's first bit (and
  // at creation, for the byte under way).
  uint32_t byteC_;
  uint32_t byteD_;
};

}  // namespace nuvok
