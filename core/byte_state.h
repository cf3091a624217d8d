#pragma once
// The byte-level state shared by the coder, the predictor and every model.
// One exists per run (in its EngineState), starts zero (or at the stated
// values), and is never reset between archived files. The predictor
// (updatePredictor) is its only writer, except for the fields marked with
// another owner.
#include <cstdint>

#include "core/aligned_array.h"

namespace nuvok {

struct ByteState {
  // The decision just coded (0 or 1); written by the coder before it calls
  // updatePredictor.
  int currentBit = 0;

  // Bits of the current byte seen so far behind a leading 1 (1..255).
  int partialByte = 1;
  // Bits of the current byte already coded (0..7).
  int bitPosition = 0;
  // Completed bytes since the start of the run (every byte through the coder).
  uint32_t bytesCoded = 0;

  // The level's history size (a power of two); byte i of the run sits at
  // i & historyMask.
  AlignedArray<uint8_t> historyBuffer;
  uint32_t historyMask = 0;

  // recentBytes[1] is the newest completed byte, [8] the oldest; [0] unused.
  int recentBytes[9] = {};
  uint32_t lastFourBytes = 0;       // newest byte in bits 0-7
  uint32_t doubledPunctBytes = 0;   // as lastFourBytes, '.', '?', '!', ')' entered twice
  uint32_t classHistory = 0;        // 2 bits of byteClass per byte
  uint32_t markedClassHistory = 0;  // classHistory with the punctuation marking
  uint32_t nibbleHistory = 0;       // high nibble of each byte
  uint32_t missHistory = 0;         // one bit per coded bit: strongly mispredicted
  uint32_t weakHistory = 0;         // one bit per coded bit: weakly predicted
  int missCount = 0;                // 1 bits among bits 0-7 of missHistory

  // Checksum mode of the hashed context maps: 3 normally, 0 while the
  // low-order model's maps run (written by that model only).
  int checksumIndexBits = 3;

  // The true byte stored at a run position (taken modulo the buffer size).
  uint8_t historyByte(uint32_t position) const { return historyBuffer[position & historyMask]; }
};

}  // namespace nuvok
