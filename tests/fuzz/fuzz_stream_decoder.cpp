// Fuzz target: arbitrary bytes as a stream, decoded in process by the
// stream filter's decoder on two workers, into memory.
//
// Besides the sanitizers, the target checks that the decoder ends either
// with success or with a stated fault (never a read or write failure, which
// memory cannot give), that what it wrote is what the sink took, and that
// a success ended on an end frame.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/stream_format.h"
#include "frontend/stream_mode.h"

namespace {

class MemorySource : public nuvok::ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  long read(void* out, size_t n) override {
    // Short reads, as a pipe gives them, at most 4093 bytes at a time.
    if (n > size_ - at_) n = size_ - at_;
    if (n > 4093) n = 4093;
    std::memcpy(out, data_ + at_, n);
    at_ += n;
    return static_cast<long>(n);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

class MemorySink : public nuvok::ByteSink {
 public:
  bool write(const void* data, size_t size) override {
    bytes.append(static_cast<const char*>(data), size);
    return true;
  }
  std::string bytes;
};

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "fuzz_stream_decoder: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemorySource source(data, size);
  MemorySink sink;
  nuvok::StreamSettings settings;
  settings.threads = 2;
  settings.memoryLimit = int64_t{1} << 30;
  const nuvok::StreamResult result = nuvok::decompressStream(source, sink, settings);
  if (result.status != nuvok::StreamStatus::Ok && result.status != nuvok::StreamStatus::Bad)
    finding("the decoder failed to read memory or to write to it");
  if (result.bytesOut != sink.bytes.size()) finding("bytes written differ from what the sink took");
  if (result.status == nuvok::StreamStatus::Bad && result.message.empty()) finding("a fault without a message");
  if (result.status == nuvok::StreamStatus::Ok) {
    nuvok::EndFrame end;
    if (size < nuvok::kEndFrameSize || nuvok::decodeEndFrame(data + size - nuvok::kEndFrameSize, end) != nullptr)
      finding("a success that did not end on an end frame");
  }
  return 0;
}
