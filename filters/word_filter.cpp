#include "filters/word_filter.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/platform.h"
#include "wordtransform/transformed_format.h"

// Every stream here is read and written by the one thread that runs the
// archive; the process has others (table set-up, the second coding thread),
// so the locking forms would take a lock at every byte.

namespace nuvok {

WordFilter::~WordFilter() {
  firstDecode = 1;
  filters.transform.transformDecoder.decoderPhase = TransformDecoder::NotStarted;
  if (spool) std::fclose(spool);
  spool = nullptr;
  // When compressing, the caller owns and closes `transformed`; when
  // extracting it is the spool just closed.
  transformed = nullptr;
  if (filters.currentWordFilter == this) filters.currentWordFilter = nullptr;
}

int WordFilter::encode(std::FILE* input, int n) {
  filters.transform.transformEncoder.encode(input, transformed, n);
  return 0;
}

void WordFilter::spoolStream() {
  TransformDecoder& decoder = filters.transform.transformDecoder;
  if (spool) std::fclose(spool);
  spool = filters.scratch.open(expectedSize >= 0 ? maxTransformedLength(expectedSize) : INT32_MAX);
  if (!spool) {
    filters.transform.console.error("nuvok: QZN tmpfile: %s\n", std::strerror(errno));
    endRun(1);
  }
  uint32_t total = 0;
  for (int i = 0; i < LengthFieldSize; ++i) {
    const int b = nextTransformedByte();
    putc_unlocked(b & 255, spool);
    total = (total << 8) | static_cast<uint32_t>(b & 255);
  }
  const int64_t bound = expectedSize >= 0 ? maxTransformedLength(expectedSize) : INT32_MAX;
  if (total > bound) {
    // Taking E bytes could swallow the rest of the archive: take none.
    decoder.rejectStream(kImpossibleLength);
  } else {
    const int64_t rest = static_cast<int64_t>(total) - LengthFieldSize;
    // A truncated archive has no more bytes to give: stop there instead of
    // spooling the rest of the stored length.
    for (int64_t i = 0; i < rest && !coder->truncated(); ++i) {
      putc_unlocked(nextTransformedByte() & 255, spool);
      filters.transform.console.progress(i, rest);
    }
    // A full temporary directory is the local disk's fault, not the
    // archive's: say so, and decode nothing from the partial copy.
    if (std::fflush(spool) != 0 || std::ferror(spool)) {
      filters.transform.console.error("nuvok: cannot write the word transform's temporary file in %s: %s\n",
                                      filters.scratch.where().c_str(), std::strerror(errno ? errno : EIO));
      decoder.rejectStream(kSpoolWriteFailed);
    }
  }
  std::rewind(spool);
  transformed = spool;
}

int WordFilter::decode() {
  TransformDecoder& decoder = filters.transform.transformDecoder;
  if (firstDecode) {
    firstDecode = 0;
    decoder.beginStream();
    if (!transformed) spoolStream();
  }
  const int c = decoder.decode(transformed, consumed);
  if (c >= 0)
    ++produced_;
  else if (expectedSize >= 0 && produced_ < expectedSize)
    endedEarly_ = true;
  return c;
}

const char* WordFilter::failure() const {
  if (filters.currentWordFilter == this)
    if (const char* reason = filters.transform.transformDecoder.failure()) return reason;
  return endedEarly_ ? "transformed stream ends before the file" : nullptr;
}

bool WordFilter::keptInStep() const {
  const char* reason = filters.transform.transformDecoder.failure();
  return !reason || std::strcmp(reason, kImpossibleLength) != 0;
}

}  // namespace nuvok
