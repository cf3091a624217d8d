/*
 * Walks a stream file frame by frame and prints a row per data frame, a summary per stream and a
 * closing total. It reads headers, end frames and the first bytes of payloads, and seeks over the
 * rest, so content and hash go unchecked; frame and byte counts are compared with the end frame.
 * The per-stream counters return to zero after an end frame, and that state tells a clean end of
 * file from a cut one.
 */
#include "frontend/stream_listing.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/stream_format.h"

namespace nuvok {

namespace {

double ratio(uint64_t out, uint64_t in) { return in > 0 ? static_cast<double>(out) / static_cast<double>(in) : 0.0; }

}  // namespace

int listStream(const char* name) {
  std::FILE* file = std::fopen(name, "rb");
  if (!file) {
    std::fprintf(stderr, "nuvok: %s: cannot open: %s\n", name, std::strerror(errno));
    return 1;
  }
  // Closes the file and gives 1, so that a caller can return its result directly. The offset
  // passed is the start of the frame at fault, since `offset` moves on only when a frame is done.
  const auto failed = [&](const std::string& what, uint64_t offset) {
    std::fclose(file);
    std::fprintf(stderr, "nuvok: %s: %s at offset %llu\n", name, what.c_str(), static_cast<unsigned long long>(offset));
    return 1;
  };
  std::printf("%7s %5s %14s %14s %7s\n", "frame", "level", "bytes", "stored", "ratio");
  uint64_t offset = 0;
  uint64_t totalIn = 0;
  uint64_t totalOut = 0;
  int streams = 0;
  uint64_t frames = 0;
  uint64_t streamIn = 0;
  uint64_t streamOut = 0;
  unsigned char frame[kEndFrameSize];
  for (;;) {
    const size_t got = std::fread(frame, 1, kFramePrefixSize, file);
    // The file may end only right after an end frame: `offset > 0` rules out an empty file, and
    // zero counters mean that no data frame still waits for its end frame.
    if (got == 0 && std::feof(file) && offset > 0 && frames == 0 && streamOut == 0) break;
    if (got < kFramePrefixSize) return failed(offset == 0 ? "not a nuvok stream" : "unexpected end of input", offset);
    if (!hasStreamMagic(frame, got)) return failed("not a frame", offset);
    if (frame[4] == kEndFrameKind) {
      EndFrame end;
      if (std::fread(frame + kFramePrefixSize, 1, kEndFrameSize - kFramePrefixSize, file) !=
          kEndFrameSize - kFramePrefixSize)
        return failed("unexpected end of input", offset);
      if (const char* problem = decodeEndFrame(frame, end)) return failed(problem, offset);
      streamOut += kEndFrameSize;
      if (end.frames != frames || end.bytes != streamIn) return failed("end frame not matching its frames", offset);
      ++streams;
      std::printf("stream %d: %llu frames, %llu -> %llu bytes (%.3f), blocks of %llu bytes\n", streams,
                  static_cast<unsigned long long>(frames), static_cast<unsigned long long>(streamIn),
                  static_cast<unsigned long long>(streamOut), ratio(streamOut, streamIn),
                  static_cast<unsigned long long>(end.blockSize));
      totalIn += streamIn;
      totalOut += streamOut;
      offset += kEndFrameSize;
      frames = streamIn = streamOut = 0;
      continue;
    }
    DataFrameHeader header;
    if (std::fread(frame + kFramePrefixSize, 1, kDataFrameHeaderSize - kFramePrefixSize, file) !=
        kDataFrameHeaderSize - kFramePrefixSize)
      return failed("unexpected end of input", offset);
    if (const char* problem = decodeDataFrameHeader(frame, header)) return failed(problem, offset);
    // Enough for the first line, "nuvok -L" and CR LF (10 bytes); a shorter payload is read whole.
    unsigned char lead[16];
    const size_t leadSize = header.payloadLength < sizeof lead ? static_cast<size_t>(header.payloadLength) : sizeof lead;
    if (std::fread(lead, 1, leadSize, file) != leadSize) return failed("unexpected end of input", offset);
    const int level = payloadLevel(lead, leadSize);
    if (level < 0) return failed("payload not a nuvok archive", offset);
    // Seeking past the end of a file succeeds, so a payload cut short comes to light at the next
    // prefix read, when `frames` is no longer 0.
    if (std::fseek(file, static_cast<long>(header.payloadLength - leadSize), SEEK_CUR) != 0)
      return failed("cannot seek", offset);
    // A 1000-byte block with a 400-byte payload is listed as 429 bytes, ratio 0.429; the end frame
    // then brings the stream to 474.
    const uint64_t length = kDataFrameHeaderSize + header.payloadLength;
    ++frames;
    std::printf("%7llu %5d %14llu %14llu %7.3f\n", static_cast<unsigned long long>(frames), level,
                static_cast<unsigned long long>(header.contentLength), static_cast<unsigned long long>(length),
                ratio(length, header.contentLength));
    streamIn += header.contentLength;
    streamOut += length;
    offset += length;
  }
  std::fclose(file);
  std::printf("%d %s, %llu -> %llu bytes (%.3f)\n", streams, streams == 1 ? "stream" : "streams",
              static_cast<unsigned long long>(totalIn), static_cast<unsigned long long>(totalOut),
              ratio(totalOut, totalIn));
  return 0;
}

}  // namespace nuvok
