#pragma once
// The transform encoder: rewrites one file into the transformed stream
// (header, body of words, codes and escapes, trailer). It belongs to the
// run's TransformState and works on that state's dictionary and options.
#include <cstdint>
#include <cstdio>

#include "wordtransform/word_coder.h"

namespace nuvok {

struct TransformState;

class TransformEncoder {
 public:
  explicit TransformEncoder(TransformState& state) : state_(state) {}

  // Writes the whole stream for `input` to `output` (freshly created, empty).
  // `length` is the file's size and only bounds the punctuation rule. On a
  // dictionary load failure the output holds the length placeholder and the
  // option bytes only. Leaves `output` positioned at the stream's end.
  void encode(std::FILE* input, std::FILE* output, int length);
  // One pass over the input characters; returns early when a UTF-8 fold
  // fails (restartRequested) or the stream is marked corrupted.
  void encodeBody(std::FILE* input, std::FILE* output, int length);
  // The next character, folded from two-byte UTF-8 while Utf8Fold is set;
  // -1 at the end of the input.
  int readChar();

  bool restartRequested = false;
  int charCount = 0;  // characters delivered in this pass, not counting the first
  int prevChar = 0;   // previous character handled by the tokeniser
  uint8_t wordBuffer[1024] = {};
  int wordLength = 0;
  CapState capState = CapLower;

 private:
  TransformState& state_;
  std::FILE* input_ = nullptr;
};

}  // namespace nuvok
