#pragma once
// The binary arithmetic coder of the archive's coded stream. One exists per
// run (in its coding context); all files go through it and its state is never
// reset. At level 0 it passes bytes through unchanged and never calls the
// predictor.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "core/bit_predictor.h"
#include "core/engine_state.h"
#include "filters/file_filter.h"
#include "models/context_pipeline.h"
#include "models/main_context_model.h"

namespace nuvok {

class BitCoder final : public CodedByteSource {
 public:
  enum Mode { Compress = 0, Decompress = 1 };

  // Codes with a predictor on `engine` and `model` (the run's, built for
  // its level), or at level 0 (no model) passes the bytes through. When
  // decompressing at a level above 0, reads the first 4 bytes of the coded
  // stream (the end of the file reads as 255). `streamEnd`, when
  // decompressing, is the archive offset where the coded stream ends (an
  // integrity record may follow it): bytes from there on read as the end of
  // the file, exactly as if the archive ended there.
  BitCoder(EngineState& engine, MainContextModel* model, int mode, std::FILE* archive,
           int64_t streamEnd = INT64_MAX)
      : bs_(engine.byteState), model_(model), stored_(model == nullptr), mode_(mode), archive_(archive),
        streamEnd_(streamEnd) {
    if (!stored_) predictor_.emplace(engine);
    if (mode_ == Decompress) position_ = std::ftell(archive_);
    if (!stored_ && mode_ == Decompress) {
      for (int i = 0; i < 4; ++i) codeValue_ = (codeValue_ << 8) + (readArchiveByte() & 255);
    }
  }

  BitCoder(const BitCoder&) = delete;
  BitCoder& operator=(const BitCoder&) = delete;

  // Codes the byte v (compressing); -1 (an input that shrank) is coded as 255.
  // With the model's pipeline the byte may be held back a few bytes (the
  // context half on the other thread gets it at once); drain() codes what
  // is held back. After flush() the stream is complete: a byte then throws
  // std::logic_error and changes nothing.
  void encodeByte(int v) {
    if (flushed_) [[unlikely]]
      refuseAfterFlush();
    if (stored_) {
      putc_unlocked(v & 255, archive_);
      return;
    }
    if (ContextPipeline* pipeline = model_->pipeline()) {
      pipeline->pushByte(v);
      heldBack_[pushed_++ % kHeldBack] = static_cast<uint8_t>(v);
      if (pushed_ - coded_ > ContextPipeline::kBytesAhead) codeHeldBack();
      return;
    }
    codeBits(v);
  }

  // Compressing: codes every byte held back. The archive and the coder's
  // state are as if each byte had been coded when it was given; called
  // before anything looks at them (the end of a file).
  void drain() {
    while (coded_ < pushed_) codeHeldBack();
  }

  // Next byte of the stream (decompressing): 0..255, or -1 at the end of the
  // archive at level 0.
  int decodeByte() override {
    if (stored_) return readArchiveByte();
    int v = 0;
    for (int i = 0; i < 8; ++i) v = 2 * v + codeBit(0);
    return v;
  }

  // After the last file: one byte, the top byte of low (compressing, level > 0).
  // The second thread ends here and the maps lose the ring they read, so
  // the coder takes nothing more: a second flush, like a byte, throws
  // std::logic_error.
  void flush() {
    if (mode_ != Compress) return;
    if (flushed_) refuseAfterFlush();
    flushed_ = true;
    if (stored_) return;
    drain();
    model_->stopPipeline();
    std::putc(static_cast<int>(low_ >> 24), archive_);
  }

  // Number of archive bytes the decoder asked for past the end of the file.
  int64_t bytesPastEnd() const { return bytesPastEnd_; }
  // The decoder needed bytes the archive does not have. At levels above 0
  // the last decisions legitimately read 3 bytes past the flush byte (they
  // stand for 255); at level 0 nothing may be read past the end.
  bool truncated() const override { return bytesPastEnd_ > (stored_ ? 0 : 3); }

  // Decoding, after the last file: the coded stream ended as the encoder
  // leaves it. At level 0 nothing was read past its end. Above, the window
  // holds the flush byte, which is the top byte of `low`, and then three
  // 255s (the end of the file, or the start of an integrity record); a
  // stream cut short or damaged at its end fails this even where its last
  // decisions happened to decode.
  bool endedCleanly() const {
    if (stored_) return bytesPastEnd_ == 0;
    return !truncated() && (codeValue_ & 0xFFFFFFu) == 0xFFFFFFu && (codeValue_ >> 24) == (low_ >> 24);
  }

  // Decoding: the archive offset of the next byte the coder would read.
  int64_t position() const { return position_; }
  // Decoding, after the last file: where the coded stream ends. At levels
  // above 0 the decoder has then read 3 bytes past the flush byte.
  int64_t streamEndReached() const {
    return stored_ ? position_ : position_ + bytesPastEnd_ - 3;
  }

  int mode() const { return mode_; }
  // Above level 0.
  const BitPredictor& predictor() const { return *predictor_; }
  uint32_t low() const { return low_; }
  uint32_t high() const { return high_; }

 private:
  // Codes one decision with the predictor's probability; when decompressing
  // the argument is ignored and the decoded decision is returned.
  int codeBit(int bit) {
    uint32_t p = static_cast<uint32_t>(predictor_->probability);
    if (p < 2048) ++p;
    const uint32_t r = high_ - low_;
    const uint32_t mid = low_ + (r >> 12) * p + (((r & 0xFFF) * p) >> 12);
    const int y = mode_ == Compress ? bit : (codeValue_ <= mid ? 1 : 0);
    bs_.currentBit = y;
    if (y)
      high_ = mid;
    else
      low_ = mid + 1;
    predictor_->updatePredictor(*model_);
    while (((low_ ^ high_) & 0xFF000000u) == 0) {
      // One thread owns the archive stream: the unlocked forms skip a lock
      // per byte.
      if (mode_ == Compress) putc_unlocked(static_cast<int>(high_ >> 24), archive_);
      low_ <<= 8;
      high_ = (high_ << 8) | 255;
      if (mode_ == Decompress) codeValue_ = (codeValue_ << 8) | (readArchiveByte() & 255);
    }
    return y;
  }

  [[noreturn, gnu::cold, gnu::noinline]] static void refuseAfterFlush() {
    throw std::logic_error("the coded stream is complete: nothing can be coded after flush");
  }
  void codeBits(int v) {
    for (int i = 7; i >= 0; --i) codeBit((v >> i) & 1);
  }
  // The oldest byte held back.
  void codeHeldBack() { codeBits(heldBack_[coded_++ % kHeldBack]); }

  int readArchiveByte() {
    if (position_ >= streamEnd_) {
      ++bytesPastEnd_;
      return EOF;
    }
    const int c = getc_unlocked(archive_);
    if (c == EOF)
      ++bytesPastEnd_;
    else
      ++position_;
    return c;
  }

  ByteState& bs_;
  MainContextModel* model_;
  // Level 0: no model and no predictor.
  bool stored_;
  std::optional<BitPredictor> predictor_;
  int mode_;
  std::FILE* archive_;
  uint32_t low_ = 0;
  uint32_t high_ = 0xFFFFFFFFu;
  uint32_t codeValue_ = 0;
  int64_t bytesPastEnd_ = 0;
  // Decoding: the archive offset of the next byte and of the stream's end.
  // The caller keeps the archive positioned where the coder left it.
  int64_t position_ = 0;
  int64_t streamEnd_;
  // Compressing with the pipeline: bytes given and bytes coded, and the
  // ones in between.
  static constexpr int kHeldBack = 32;
  static_assert(kHeldBack > ContextPipeline::kBytesAhead);
  uint64_t pushed_ = 0, coded_ = 0;
  uint8_t heldBack_[kHeldBack] = {};
  bool flushed_ = false;
};

// Why a last file is refused when its coder did not end cleanly.
inline constexpr const char* kUncleanStreamEnd = "the coded data does not end where it should (cut short or damaged)";

// The run's coder behind a filter's coded byte source: every filter of a run
// reads from it.
inline const BitCoder& coderOf(const FileFilter& filter) { return *static_cast<const BitCoder*>(filter.coder); }

}  // namespace nuvok
