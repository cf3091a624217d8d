#pragma once
// The object the coder talks to: the probability of the next bit, and the
// per-bit update of the shared byte state, the model and the refiners.
#include <memory>

#include "core/engine_state.h"
#include "core/refinement_chain.h"

namespace nuvok {

// What the predictor asks once per bit, after the byte state has taken the
// bit just coded: the probability (x 4096) that the next bit is 1. The
// context models implement it (the main context model); the predictor knows
// only this.
class BitModel {
 public:
  virtual int predict() = 0;

 protected:
  ~BitModel() = default;
};

class BitPredictor {
 public:
  BitPredictor(EngineState& engine, BitModel& model) : engine_(engine), model_(model) {}

  // Probability that the next bit is 1, x 4096 (0..4095).
  int probability = 2048;

  // Called by the coder once per coded bit, after byteState.currentBit is
  // set. On return, probability is the prediction for the next bit.
  void updatePredictor();

 private:
  EngineState& engine_;
  BitModel& model_;
  // Created on the first bit; lives as long as the predictor.
  std::unique_ptr<RefinementChain> refinementChain_;
};

}  // namespace nuvok
