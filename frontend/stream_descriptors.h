#pragma once
// The stream filter's byte source and sink on file descriptors (standard
// input and output, or the files of the file-name form), retrying reads and
// writes that a signal interrupted.
#include "frontend/stream_mode.h"

namespace nuvok {

class DescriptorSource : public ByteSource {
 public:
  explicit DescriptorSource(int fd) : fd_(fd) {}
  long read(void* data, size_t size) override;

 private:
  int fd_;
};

class DescriptorSink : public ByteSink {
 public:
  explicit DescriptorSink(int fd) : fd_(fd) {}
  bool write(const void* data, size_t size) override;

 private:
  int fd_;
};

}  // namespace nuvok
