#pragma once
// The transform decoder: reads a transformed stream back into the file's
// bytes, one item (word code, escape, marker, literal) at a time. It belongs
// to the run's TransformState and starts afresh with every stream
// (decoderPhase 0).
#include <cstdint>
#include <cstdio>

namespace nuvok {

// Failure reason of a stream whose stored length is impossible for its file:
// none of it was taken, so the coded stream after it is out of step.
inline constexpr const char* kImpossibleLength = "impossible transformed length";
inline constexpr const char* kSpoolWriteFailed = "its temporary file could not be written";

struct TransformState;

class TransformDecoder {
 public:
  enum Phase { NotStarted = 0, Decoding = 1, Finished = 2 };

  explicit TransformDecoder(TransformState& state) : state_(state) {}

  // The file's next byte (0..255), or -1 once the stream is exhausted. The
  // stream is read from `stream` (the whole transformed stream, from its
  // first byte); every byte it takes is counted in `consumed`.
  int decode(std::FILE* stream, int& consumed);
  // Starts a new stream: forgets the failure of the last one.
  void beginStream() { failure_ = nullptr; }
  // Ends the stream unread, for `reason`: decode gives -1 from now on.
  void rejectStream(const char* reason);
  // Reads the header of `stream`, loads its dictionaries and takes the first
  // body byte.
  void initDecoder(std::FILE* stream, int& consumed);
  // Handles the body item at currentByte; its bytes go to stepOutput.
  void decodeStep();
  // The output rules: x = -1 flushes a held space.
  void emitChar(int x);

  // Why the last stream did not decode as written, or null.
  const char* failure() const { return failure_; }

  int decoderPhase = NotStarted;
  uint8_t stepOutput[2048] = {};
  int readPos = 0;
  int outLength = 0;
  int currentByte = -1;  // the body byte to handle next; -1 once the body is exhausted
  int bodyLength = 0;
  int bodyRead = 0;
  uint8_t wordScratch[1024] = {};
  bool capitalizeNext = false;
  bool allCaps = false;
  bool heldSpace = false;
  int lastWritten = -1;
  int charsWritten = 0;
  int rawCountdown = 0;
  int rawRunLength = 0;
  int nonTextCount = 0;

 private:
  int takeBodyByte();
  void writeChar(int x);
  int upperInActive(int x) const;
  void endStream(const char* reason);

  TransformState& state_;
  std::FILE* stream_ = nullptr;
  int* consumed_ = nullptr;
  const char* failure_ = nullptr;
};

// The largest total length E the encoder can write for a file of `size`
// bytes; a stream claiming more is corrupt.
int64_t maxTransformedLength(int64_t size);

}  // namespace nuvok
