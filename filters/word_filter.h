#pragma once
// The word filter (types 3 and 4): encode is the transform encoder, decode
// the transform decoder. At extraction its first decode copies the whole
// transformed stream out of the coder into `spool` and decodes from there.
#include <cstdint>
#include <cstdio>

#include "filters/file_filter.h"

namespace nuvok {

class WordFilter : public FileFilter {
 public:
  using FileFilter::FileFilter;
  ~WordFilter() override;

  int encode(std::FILE* input, int n) override;
  int decode() override;
  // The reason the stream did not decode as written: its dictionary could
  // not be loaded, a corrupt code, an impossible length, or (when
  // expectedSize is set) it ended before the file did; null otherwise.
  const char* failure() const override;
  bool keptInStep() const override;

  std::FILE* spool = nullptr;  // temporary copy of the transformed stream (extraction)
  uint8_t firstDecode = 1;     // cleared by the first decode

 private:
  // The first decode at extraction: copies the stream's stored length of
  // bytes out of the coder into the spool, which becomes `transformed`.
  void spoolStream();

  int produced_ = 0;          // bytes returned by decode
  bool endedEarly_ = false;   // decode returned -1 before expectedSize bytes
};

}  // namespace nuvok
