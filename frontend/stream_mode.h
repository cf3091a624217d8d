#pragma once
// The stream filter: a byte source becomes a stream (stream_format.h), or a
// stream becomes the bytes it holds, with frames coded on worker threads.
//
// Each block is coded by a library object of its own (a writer, or a reader,
// at one thread each) on one of the workers; results are written in frame
// order by the calling thread. At most `threads` frames are held at once,
// read, coding or waiting to be written, so memory stays within
// threads x (the level's memory + twice the block size) and a small
// constant. Decoding writes a frame's bytes only after the library matched
// them against the payload's integrity record: a damaged or cut frame ends
// the run before any of its bytes, or of any later frame's, are written.
// The stream's bytes do not depend on the number of threads.
#include <cstddef>
#include <cstdint>
#include <string>

namespace nuvok {

// Where the bytes come from: up to `size` bytes into `data`; 0 at the end;
// -1 on failure (errno set).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual long read(void* data, size_t size) = 0;
};

// Where they go: false when they could not be written (errno set).
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool write(const void* data, size_t size) = 0;
};

struct StreamSettings {
  int level = 4;              // compressing: 0 to 9
  int threads = 0;            // the most workers, 1 to 64; 0: one per processor
  int64_t blockSize = 0;      // compressing: bytes per frame; 0: the level's default
  // Bytes all workers together may use, each the level's memory and twice
  // the block size (fewer workers run when needed, at least one); also the
  // limit of each library object. 0: none.
  int64_t memoryLimit = 0;
};

enum class StreamStatus {
  Ok,
  ReadFailed,   // the source failed (errno in `error`)
  WriteFailed,  // the sink failed (errno in `error`; EPIPE: the reader went away)
  Bad,          // not a stream, damaged, cut short, or a frame could not be coded
};

struct StreamResult {
  StreamStatus status = StreamStatus::Ok;
  int error = 0;
  std::string message;   // for Bad: what went wrong, with the frame and input offset
  uint64_t frames = 0;   // data frames written (compressing) or decoded and written
  uint64_t bytesIn = 0;  // bytes taken from the source
  uint64_t bytesOut = 0; // bytes given to the sink
};

// Compresses everything `source` gives into one stream.
StreamResult compressStream(ByteSource& source, ByteSink& sink, const StreamSettings& settings);

// Decodes the stream (or concatenated streams) `source` gives, writing the
// verified bytes to `sink`. `settings.level` and `blockSize` are not used.
StreamResult decompressStream(ByteSource& source, ByteSink& sink, const StreamSettings& settings);

// The number of workers for `requested` threads (0: every processor) when
// each needs `perThread` bytes and all together must stay within `limit`
// (0: no limit): at least 1.
int streamThreadCount(int requested, uint64_t perThread, uint64_t limit);

}  // namespace nuvok
