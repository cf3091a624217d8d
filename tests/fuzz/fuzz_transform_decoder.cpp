// Fuzz target: arbitrary bytes as a transformed stream, decoded by the word
// filter alone, in process. Each input gets a fresh coding context (its
// own dictionary object, decoder and coder), so nothing of one input is
// left for the next.
//
// Input: one variant byte, then the stream.
//   bit 0     the form of decoding:
//             0  as when compressing: the filter's `transformed` is a
//                temporary file holding the stream;
//             1  as when unpacking: the stream comes out of a level-0 coder
//                (bytes as they are), so the first decode copies it into the
//                filter's spool, bounded by the file's size.
//   bits 1-2  the file's size as the header would give it (the number of
//             decode calls, and the bound of the stream's length):
//             0 unknown (decode until -1; when unpacking, where the size is
//             always known, as 1), 1 four times the stream's length, 2 the
//             stream's length, 3 a quarter of it.
// Besides the sanitizers, the target checks that decode gives bytes 0..255
// until -1 and then -1 again, and, when unpacking, that exactly the stream's
// stored length is taken from the coder (4 bytes only when that length is
// impossible for the file's size, or above 2^31 - 1 when the size is not
// known), so that the next file would stay in step.
//
// Dictionary files: "temp_ZNTW_dict1.dic" beside the target (the build puts
// the built-in dictionary there). Standard output (the decoder's notes) is
// discarded unless NUVOK_FUZZ_VERBOSE is set.
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <memory>

#include "filters/file_filter.h"
#include "filters/word_filter.h"
#include "archive/bit_coder.h"
#include "archive/coding_context.h"
#include "wordtransform/transform_decoder.h"

namespace {

constexpr int64_t kMaxDecodeCalls = 1 << 20;

std::FILE* streamFile = nullptr;  // reused for every input

[[noreturn]] void fail(const char* what, long a = 0, long b = 0) {
  std::fflush(stdout);
  std::fprintf(stderr, "fuzz_transform_decoder: %s (%ld, %ld)\n", what, a, b);
  std::abort();
}

void fillStreamFile(const uint8_t* data, size_t size) {
  std::rewind(streamFile);
  if (ftruncate(fileno(streamFile), 0) != 0) fail("cannot empty the stream file");
  if (size && std::fwrite(data, 1, size, streamFile) != size) fail("cannot write the stream file");
  if (std::fflush(streamFile) != 0) fail("cannot write the stream file");
  std::rewind(streamFile);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!std::getenv("NUVOK_FUZZ_VERBOSE")) {
    if (!std::freopen("/dev/null", "w", stdout)) fail("cannot discard standard output");
  }
  streamFile = std::tmpfile();
  if (!streamFile) fail("no temporary file");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int variant = data[0];
  const uint8_t* stream = data + 1;
  const int64_t length = static_cast<int64_t>(size) - 1;
  fillStreamFile(stream, static_cast<size_t>(length));

  const bool unpacking = variant & 1;
  int64_t fileSize = -1;
  switch ((variant >> 1) & 3) {
    case 1: fileSize = 4 * length; break;
    case 2: fileSize = length; break;
    case 3: fileSize = length / 4; break;
    default:
      if (unpacking) fileSize = 4 * length;
      break;
  }

  const auto context = std::make_unique<nuvok::CodingContext>();
  // Level 0: the coder hands out the archive's bytes as they are.
  nuvok::BitCoder& coder = context->openCoder(0, nuvok::BitCoder::Decompress, streamFile);
  context->filters.filterType = 4;
  const std::unique_ptr<nuvok::FileFilter> filter(nuvok::createFilter(context->filters, nullptr, &coder));
  if (!filter) fail("the factory built no filter");
  filter->expectedSize = static_cast<int>(fileSize);
  if (!unpacking) filter->transformed = streamFile;

  const int64_t calls = fileSize >= 0 ? fileSize : kMaxDecodeCalls;
  bool ended = false;
  for (int64_t i = 0; i < calls; ++i) {
    const int c = filter->decode();
    if (c < -1 || c > 255) fail("decode gave a value that is no byte", i, c);
    if (c == -1) {
      ended = true;
    } else if (ended) {
      fail("decode gave a byte after -1", i, c);
    }
    if (ended && fileSize < 0) break;
  }
  if (ended && filter->decode() != -1) fail("decode gave a byte after -1");

  if (unpacking) {
    // The stored length E is the first 4 bytes, big-endian.
    uint32_t stored = 0;
    for (int i = 0; i < 4; ++i) stored = (stored << 8) | (i < length ? stream[i] : 0);
    int64_t expected = stored < 4 ? 4 : stored;
    // Without a size, no stream can be longer than the largest file.
    const int64_t bound = fileSize >= 0 ? nuvok::maxTransformedLength(fileSize) : INT32_MAX;
    if (stored > bound) expected = 4;
    if (expected > length) expected = length;
    const long taken = std::ftell(streamFile);
    // With no decode call nothing is taken.
    if (calls > 0 && taken != expected) fail("bytes taken from the coder differ from the stored length", taken, expected);
  }
  return 0;
}
