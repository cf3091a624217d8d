#pragma once
// Context state that one model keeps and others read: the order hashes and
// sentence-end history of the main model, and the word and layout state of
// the word model. One per run (in the main context model), zero at start
// unless stated, never reset.
#include <cstdint>

namespace nuvok {

// On cache lines of its own: with the pipeline, one copy is written on each
// thread.
struct alignas(64) ModelState {
  // Main context model: orderHashes[k] hashes the last k bytes ([0] is 0).
  uint32_t orderHashes[14] = {};
  // Byte history in which a lone sentence end is entered twice.
  uint32_t sentenceEndBytes = 0;
  // Number of main-map contexts with a known history, minus one (0..6).
  int knownOrder = 0;

  // Word model.
  uint32_t currentWord = 0;  // hash of the letters of the word being read
  uint32_t previousWord1 = 0, previousWord2 = 0, previousWord3 = 0, previousWord4 = 0;
  int wordsInSentence = 0;      // 0..63
  uint32_t spaceHistory = 0;    // one bit per byte: space or newline
  uint32_t letterHistory = 0;   // one bit per byte: letter
  int spaceCount = 0;           // 1 bits of spaceHistory (0..32)
  int letterCount = 0;          // 1 bits of letterHistory (0..32)
  int lastNewline = -2;         // position of the last newline byte
  int previousNewline = -3;     // the one before
  int column = 0;               // 0..31
};

}  // namespace nuvok
