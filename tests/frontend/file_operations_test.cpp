// Unpacking loops against a filter whose stream ends before the header's
// size: they must stop asking for bytes at its end (a header may claim 2 GB
// for a few bytes of stream) and write nothing past it.
#include "frontend/file_operations.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "filters/file_filter.h"
#include "wordtransform/transform_state.h"

namespace nuvok {
namespace {

// A coder that is never cut short.
class EndlessSource final : public CodedByteSource {
 public:
  int decodeByte() override { return 0; }
  bool truncated() const override { return false; }
};

// `length` bytes 'a', 'b', ..., then -1 for ever; counts the calls.
class ShortFilter final : public FileFilter {
 public:
  ShortFilter(FilterState& filters, CodedByteSource* coder, int length)
      : FileFilter(filters, coder), length_(length) {}
  int encode(std::FILE*, int) override { return 0; }
  int decode() override {
    ++calls;
    return produced_ < length_ ? 'a' + produced_++ % 26 : -1;
  }
  const char* failure() const override { return produced_ < claimed ? "its stream ends before the file" : nullptr; }
  int calls = 0;
  int claimed = 0;

 private:
  int length_;
  int produced_ = 0;
};

struct Bench {
  TransformState transform;
  FilterState filters{transform};
  EndlessSource source;
};

TEST(FileOperations, LoopsStopAtTheEndOfTheFiltersStream) {
  constexpr int kClaimed = 2147483647;
  constexpr int kLength = 27;
  for (const std::string what : {"skip", "extract", "compare"}) {
    Bench b;
    ShortFilter filter(b.filters, &b.source, kLength);
    filter.claimed = kClaimed;
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    bool ok = true;
    if (what == "skip") {
      skipFile(filter, kClaimed);
    } else if (what == "extract") {
      ok = extractFile(filter, file, kClaimed, "f");
    } else {
      for (int i = 0; i < kLength; ++i) std::fputc('a' + i % 26, file);
      std::fputs("and more", file);
      std::rewind(file);
      ok = compareFile(filter, file, kClaimed);
    }
    EXPECT_EQ(filter.calls, kLength + 1) << what;
    if (what != "skip") {
      EXPECT_FALSE(ok) << what;
    }
    if (what == "extract") {
      EXPECT_EQ(std::ftell(file), kLength) << "bytes written past the stream's end";
    }
    std::fclose(file);
  }
}

}  // namespace
}  // namespace nuvok
