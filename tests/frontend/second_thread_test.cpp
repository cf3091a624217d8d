// Compression with the context half on a second thread must code exactly
// what one thread codes: the coder driven directly (so that inputs of any
// size take the second thread), and the choice of when a run takes it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "archive/coding_context.h"
#include "models/context_pipeline.h"
#include "tests/support/test_support.h"

namespace nuvok::test {
namespace {

// A context ready to compress at `level` on `out` (small inputs: only the
// table pages they touch are held).
std::unique_ptr<CodingContext> compressingContext(int level, std::FILE* out) {
  auto context = std::make_unique<CodingContext>();
  context->engine.memory.largePagesWanted = false;
  context->openCoder(level, BitCoder::Compress, out);
  return context;
}

// Everything written to `out`; closes it.
std::string readBack(std::FILE* out) {
  std::string bytes(static_cast<size_t>(std::ftell(out)), '\0');
  std::rewind(out);
  EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), out), bytes.size());
  std::fclose(out);
  return bytes;
}

// The coded stream of `files` (each a byte sequence, -1 for a byte missing
// from a shrunk input) through one coder at `level`, as the front end codes
// them: every file's bytes, and all of them coded before the next file.
// With `pause`, the coder's thread stops that long after each file (long
// enough for the worker to go to sleep).
std::string codedStream(int level, const std::vector<std::vector<int>>& files, bool secondThread,
                        std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
  std::FILE* out = std::tmpfile();
  EXPECT_NE(out, nullptr);
  if (!out) return "";
  const auto context = compressingContext(level, out);
  BitCoder& coder = *context->coder();
  if (secondThread) context->model()->startPipeline();
  EXPECT_EQ(context->model()->pipeline() != nullptr, secondThread);
  for (const std::vector<int>& file : files) {
    for (int b : file) coder.encodeByte(b);
    coder.drain();
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
  }
  coder.flush();
  return readBack(out);
}

std::vector<int> bytesOf(const std::string& s) {
  std::vector<int> v;
  for (unsigned char c : s) v.push_back(c);
  return v;
}

std::vector<int> sample(const std::string& name) { return bytesOf(readFile(dataPath("golden/samples/" + name))); }

struct StreamCase {
  const char* what;
  std::vector<std::vector<int>> files;
};

std::vector<StreamCase> streamCases() {
  const std::string prose = readFile(dataPath("corpus/prose-brown-fiction.head.txt"));
  std::vector<int> shrunk = bytesOf("a file that shrank while it was read");
  shrunk.insert(shrunk.end(), 40, -1);
  return {
      {"the reference samples, one stream",
       {sample("prose.txt"), sample("code.cpp"), sample("manual.txt"), sample("french.txt"), sample("tiny.txt"),
        sample("empty.txt")}},
      {"the reference binary", {sample("pe.bin")}},
      {"prose of 20 000 bytes", {bytesOf(prose.substr(0, 20000))}},
      {"nothing at all", {}},
      {"fewer bytes than the coder holds back", {bytesOf("ab")}},
      {"empty files between short ones", {bytesOf("x"), {}, bytesOf("yz"), {}, {}, bytesOf("end.")}},
      {"a shrunk input", {shrunk}},
  };
}

class SecondThreadTest : public ::testing::TestWithParam<int> {};

TEST_P(SecondThreadTest, CodesWhatOneThreadCodes) {
  const int level = GetParam();
  for (const StreamCase& c : streamCases()) {
    const std::string one = codedStream(level, c.files, false);
    const std::string two = codedStream(level, c.files, true);
    EXPECT_FALSE(one.empty()) << c.what;
    EXPECT_EQ(firstDifference(two, one), "none") << c.what << ", level " << level;
  }
}

// Level 1 has the main map alone; 4 and 6 add the word, coarse and
// low-order maps (6 with tables 4 times larger).
INSTANTIATE_TEST_SUITE_P(Levels, SecondThreadTest, ::testing::Values(1, 4, 6));

// Between files the worker runs out of bytes and goes to sleep; each new
// file's bytes must wake it (a lost wake-up would hang the run, and the
// test with it) and the stream stay the same.
TEST(SecondThread, WakesTheWorkerAfterEachPause) {
  const std::string prose = readFile(dataPath("corpus/prose-brown-fiction.head.txt"));
  std::vector<std::vector<int>> files;
  for (size_t at = 0; at + 700 <= prose.size() && files.size() < 12; at += 700) files.push_back(bytesOf(prose.substr(at, 700)));
  ASSERT_EQ(files.size(), 12u);
  const std::string one = codedStream(4, files, false);
  EXPECT_EQ(firstDifference(codedStream(4, files, true, std::chrono::milliseconds(10)), one), "none");
}

// The reference archives of the binary sample, made by another
// implementation: two threads reproduce their coded streams too. (The bytes
// coded are those a level-0 archive stores after its header: the filter
// type and the filtered file.)
TEST(SecondThread, ReproducesTheReferenceStreams) {
  ScratchDir dir;
  writeFile(dir.file("pe.bin"), readFile(dataPath("golden/samples/pe.bin")));
  const RunResult stored = runNuvok(dir.path(), {"--bare", "-0", "stored.nvk", "pe.bin"});
  ASSERT_EQ(stored.exitStatus, 0) << stored.err;
  const std::string level0 = readFile(dir.file("stored.nvk"));
  const std::vector<int> stream = bytesOf(level0.substr(level0.find('\x1a') + 1));
  for (const int level : {1, 4, 8}) {
    const std::string reference = readFile(dataPath("golden/archives/pe-L" + std::to_string(level) + ".nvk"));
    const size_t header = reference.find('\x1a');
    ASSERT_NE(header, std::string::npos);
    EXPECT_EQ(firstDifference(codedStream(level, {stream}, true), reference.substr(header + 1)), "none")
        << "level " << level;
  }
}

// The worker's engine starts where the run's starts, so a pipeline asked
// for after the first bit is not started, and the run goes on as it was.
TEST(SecondThread, NotStartedOnceBitsAreCoded) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  const auto context = compressingContext(1, out);
  BitCoder& coder = *context->coder();
  const std::vector<int> bytes = bytesOf("started late");
  coder.encodeByte(bytes[0]);
  context->model()->startPipeline();
  EXPECT_EQ(context->model()->pipeline(), nullptr);
  for (size_t i = 1; i < bytes.size(); ++i) coder.encodeByte(bytes[i]);
  coder.flush();
  EXPECT_EQ(firstDifference(readBack(out), codedStream(1, {bytes}, false)), "none");
}

// A run abandoned in the middle of a file (an error, an exception): the
// worker runs ahead until the ring is full and then sleeps, rather than
// spinning until the context goes; destroying the context joins it.
TEST(SecondThread, AnAbandonedRunSleepsAndIsJoined) {
  const int before = threadsNow();
  const std::string prose = readFile(dataPath("corpus/prose-brown-fiction.head.txt")).substr(0, 3000);
  for (const int level : {1, 4}) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    auto context = compressingContext(level, out);
    BitCoder& coder = *context->coder();
    context->model()->startPipeline();
    ContextPipeline* pipeline = context->model()->pipeline();
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(threadsNow(), before + 1);
    for (unsigned char c : prose) coder.encodeByte(c);
    // Only a hang bound: the worker sleeps within a few milliseconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pipeline->workerAsleep() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(pipeline->workerAsleep()) << "level " << level;
    context.reset();
    EXPECT_EQ(threadsNow(), before) << "level " << level;
    std::fclose(out);
  }
}

// The thread setting governs every thread the engine starts: with 1 the
// level-6 run (tables of 474 MiB on large pages) starts neither the worker
// nor a table's helper; with 2 the worker only, kept for it before the
// tables are made; with 3 at most two threads besides the caller's are
// alive at any time, the worker being one of them.
TEST(SecondThread, TheThreadSettingBoundsEveryThread) {
  const int before = threadsNow();
  const std::string prose = readFile(dataPath("corpus/prose-brown-fiction.head.txt")).substr(0, 2000);
  for (const int threads : {1, 2, 3}) {
    auto context = std::make_unique<CodingContext>(threads, true);
    context->engine.memory.largePagesWanted = true;
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    BitCoder& coder = context->openCoder(6, BitCoder::Compress, out);
    context->model()->startPipeline();
    EXPECT_EQ(context->model()->pipeline() != nullptr, threads > 1) << threads << " threads";
    EXPECT_GE(context->engine.memory.helperThreads, 0) << threads << " threads";
    EXPECT_LE(threadsNow(), before + threads - 1) << threads << " threads";
    for (unsigned char c : prose) coder.encodeByte(c);
    coder.flush();
    EXPECT_LE(threadsNow(), before + threads - 1) << threads << " threads";
    context.reset();
    EXPECT_EQ(threadsNow(), before) << threads << " threads";
    std::fclose(out);
  }
}

// The stream ends with its flush byte: a coder refuses anything after it
// (the second thread and the ring its maps read are gone by then), on one
// thread and on two.
TEST(SecondThread, RefusesBytesAfterFlush) {
  for (const bool secondThread : {false, true}) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    const auto context = compressingContext(4, out);
    BitCoder& coder = *context->coder();
    if (secondThread) context->model()->startPipeline();
    for (unsigned char c : std::string("the last bytes of the stream")) coder.encodeByte(c);
    coder.flush();
    const long flushed = std::ftell(out);
    EXPECT_THROW(coder.encodeByte('x'), std::logic_error) << "second thread " << secondThread;
    EXPECT_THROW(coder.flush(), std::logic_error) << "second thread " << secondThread;
    EXPECT_EQ(std::ftell(out), flushed) << "second thread " << secondThread;
    std::fclose(out);
  }
}

TEST(SecondThread, TakenOnlyWhenItCanPay) {
  const struct {
    int mode, level;
    int64_t input;
    int threads, processors;
    bool taken;
  } cases[] = {
      {BitCoder::Compress, 4, kSecondThreadInput, 0, 2, true},
      {BitCoder::Compress, 1, 1 << 30, 2, 15, true},
      {BitCoder::Compress, 9, kSecondThreadInput, 64, 2, true},
      {BitCoder::Compress, 4, kSecondThreadInput - 1, 0, 15, false},  // small input
      {BitCoder::Compress, 0, 1 << 30, 0, 15, false},                 // stored: no model
      {BitCoder::Compress, 4, 1 << 30, 1, 15, false},                 // --threads 1
      {BitCoder::Compress, 4, 1 << 30, 0, 1, false},                  // one processor
      {BitCoder::Decompress, 4, 1 << 30, 2, 15, false},               // extraction
  };
  for (const auto& c : cases)
    EXPECT_EQ(usesSecondThread(c.mode, c.level, c.input, c.threads, c.processors), c.taken)
        << "mode " << c.mode << ", level " << c.level << ", input " << c.input << ", threads " << c.threads
        << ", processors " << c.processors;
}

}  // namespace
}  // namespace nuvok::test
