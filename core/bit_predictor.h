#pragma once
// The object the coder talks to: the probability of the next bit, and the
// per-bit update of the shared byte state, the model and the refiners.
#include "core/engine_state.h"
#include "core/refinement_chain.h"

namespace nuvok {

// The bit just coded enters the byte state: currentBit, the current byte,
// and when it completes, the byte histories. (The predictor's step does
// this first; a second byte state that must follow the same bits, such as
// the context side's on another thread, does it alone.)
void takeBit(ByteState& bs, int bit);

class BitPredictor {
 public:
  // With its refiners (the byte state must be at the start of the run).
  explicit BitPredictor(EngineState& engine) : engine_(engine), refinementChain_(engine) {}

  // Probability that the next bit is 1, x 4096 (0..4095).
  int probability = 2048;

  // Called by the coder once per coded bit, after byteState.currentBit is
  // set, with the run's model: anything whose predict() gives the
  // probability (x 4096) that the next bit is 1 once the byte state has
  // taken the bit (the main context model). On return, probability is the
  // prediction for the next bit. (Kept out of the coder's byte loops, so
  // that the whole step compiles as one function: the byte state, the
  // model and the refiners inlined.)
  template <typename Model>
  [[gnu::noinline, gnu::flatten]] void updatePredictor(Model& model) {
    updateByteState();
    probability = refinementChain_.refinePrefetched(model.predict());
  }

 private:
  // The byte state's part of the step: the bit enters the current byte and
  // the histories; the refiners' rows for the coming bit start loading.
  void updateByteState();

  EngineState& engine_;
  RefinementChain refinementChain_;
};

}  // namespace nuvok
