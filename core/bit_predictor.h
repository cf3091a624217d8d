#pragma once
// The object the coder talks to: the probability of the next bit, and the
// per-bit update of the shared byte state, the models and the refiners.

namespace nuvok {

class BitPredictor {
 public:
  // Probability that the next bit is 1, x 4096 (0..4095).
  int probability = 2048;

  // Called by the coder once per coded bit, after byteState.currentBit is
  // set. On return, probability is the prediction for the next bit.
  void updatePredictor();
};

}  // namespace nuvok
