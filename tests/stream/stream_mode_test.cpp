// The stream filter in process: how many workers the memory limit allows,
// and a stream coded and decoded through memory, with a sink that fails.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "frontend/stream_format.h"
#include "frontend/stream_mode.h"
#include "tests/support/test_support.h"

namespace nuvok::test {
namespace {

TEST(StreamThreadCount, TheMemoryLimitCutsTheWorkers) {
  struct Case {
    int requested;
    uint64_t perThread;
    uint64_t limit;
    int expected;
  };
  for (const Case& c : {Case{8, 100, 0, 8}, Case{8, 100, 800, 8}, Case{8, 100, 799, 7}, Case{8, 100, 350, 3},
                        Case{8, 100, 99, 1}, Case{64, 1, 0, 64}, Case{1, 1000, 10, 1}}) {
    EXPECT_EQ(streamThreadCount(c.requested, c.perThread, c.limit), c.expected)
        << c.requested << " " << c.perThread << " " << c.limit;
  }
  EXPECT_GE(streamThreadCount(0, 1, 0), 1);  // every processor
}

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
  long read(void* data, size_t size) override {
    // Short reads, as from a pipe.
    size = std::min({size, bytes_.size() - at_, size_t{1000}});
    std::memcpy(data, bytes_.data() + at_, size);
    at_ += size;
    return static_cast<long>(size);
  }

 private:
  std::string bytes_;
  size_t at_ = 0;
};

// Takes up to `capacity` bytes, then fails as a closed pipe does.
class MemorySink : public ByteSink {
 public:
  explicit MemorySink(size_t capacity = SIZE_MAX) : capacity_(capacity) {}
  bool write(const void* data, size_t size) override {
    if (bytes.size() + size > capacity_) {
      errno = EPIPE;
      return false;
    }
    bytes.append(static_cast<const char*>(data), size);
    return true;
  }
  std::string bytes;

 private:
  size_t capacity_;
};

TEST(StreamInMemory, RoundTripsAndStopsAtAFailedWrite) {
  const std::string input = readFile(dataPath("corpus/prose-brown-fiction.head.txt")) +
                            readFile(dataPath("corpus/src-c-sqlite3.head.c"));
  StreamSettings settings;
  settings.level = 1;
  settings.threads = 3;
  settings.blockSize = kMinBlockSize;
  MemorySource source(input);
  MemorySink stream;
  const StreamResult packed = compressStream(source, stream, settings);
  ASSERT_EQ(packed.status, StreamStatus::Ok) << packed.message;
  EXPECT_EQ(packed.frames, 2u);
  EXPECT_EQ(packed.bytesIn, input.size());
  EXPECT_EQ(packed.bytesOut, stream.bytes.size());

  MemorySource again(stream.bytes);
  MemorySink out;
  const StreamResult unpacked = decompressStream(again, out, settings);
  ASSERT_EQ(unpacked.status, StreamStatus::Ok) << unpacked.message;
  EXPECT_EQ(firstDifference(out.bytes, input), "none");

  // The first frame fits, the second does not: the run stops there.
  MemorySource third(stream.bytes);
  MemorySink closed(kMinBlockSize + 10);
  const StreamResult stopped = decompressStream(third, closed, settings);
  EXPECT_EQ(stopped.status, StreamStatus::WriteFailed);
  EXPECT_EQ(stopped.error, EPIPE);
  EXPECT_EQ(stopped.frames, 1u);
  EXPECT_EQ(firstDifference(closed.bytes, input.substr(0, kMinBlockSize)), "none");
}

}  // namespace
}  // namespace nuvok::test
