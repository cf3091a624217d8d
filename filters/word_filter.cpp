#include "filters/word_filter.h"

#include <cstring>

#include "wordtransform/transform_state.h"

namespace nuvok {

WordFilter::~WordFilter() {
  firstDecode = 1;
  transformDecoder.decoderPhase = TransformDecoder::NotStarted;
  if (spool) std::fclose(spool);
  spool = nullptr;
  // When compressing, the caller owns and closes `transformed`; when
  // extracting it is the spool just closed.
  transformed = nullptr;
  if (currentWordFilter == this) currentWordFilter = nullptr;
}

int WordFilter::encode(std::FILE* input, int n) {
  transformEncoder.encode(input, transformed, n);
  return 0;
}

int WordFilter::decode() {
  const int c = transformDecoder.decode(*this);
  if (c >= 0)
    ++produced_;
  else if (expectedSize >= 0 && produced_ < expectedSize)
    endedEarly_ = true;
  return c;
}

const char* WordFilter::failure() const {
  if (currentWordFilter == this)
    if (const char* reason = transformDecoder.failure()) return reason;
  return endedEarly_ ? "transformed stream ends before the file" : nullptr;
}

bool WordFilter::keptInStep() const {
  const char* reason = transformDecoder.failure();
  return !reason || std::strcmp(reason, kImpossibleLength) != 0;
}

}  // namespace nuvok
