#pragma once
// The stream format (suffix ".nvz"): what `nuvok --stream` writes to a pipe.
//
// A stream is a sequence of data frames closed by one end frame. The input
// is cut into blocks of a fixed size (set by the level, or --block-size;
// never by the thread count, the machine or timing), and each block becomes
// one data frame whose payload is, byte for byte, a standard archive of one
// entry: the text header, the coded stream and the integrity record, as
// `nuvok -x` extracts it once cut out. Streams concatenate: the bytes of
// two streams one after the other are a stream that decodes to the
// concatenation of their inputs.
//
// Layout (all integers little-endian):
//
//   data frame, 29 bytes and the payload:
//     4 bytes   magic 0x89 'N' 'V' 'Z' (the high first byte keeps the
//               stream from being taken for text)
//     1 byte    kind 'D'
//     8 bytes   payload length: the bytes of the one-entry archive
//     8 bytes   content length: the bytes the payload's entry holds (1 to
//               kMaxBlockSize; the archive's own header says the same)
//     8 bytes   XXH3-64 (seed 0) of the 21 bytes above
//     payload   the archive; its header's first line "nuvok -L" gives the
//               level, the same for every frame of one stream; its entry
//               is named "block-N" (N counting frames from 0) with mode
//               0644 and time 0
//
//   end frame, 45 bytes:
//     4 bytes   magic 0x89 'N' 'V' 'Z'
//     1 byte    kind 'E'
//     8 bytes   number of data frames in this stream
//     8 bytes   uncompressed bytes in this stream
//     8 bytes   XXH3-64 (seed 0) of all the uncompressed bytes of this
//               stream, in order
//     8 bytes   block size the stream was cut with
//     8 bytes   XXH3-64 (seed 0) of the 37 bytes above
//
// An empty input is a stream of one end frame (0 frames, 0 bytes, the hash
// of no bytes). After an end frame comes either the end of the input or
// the next stream's first frame. A payload never exceeds
// maxPayloadLength(content length), so that a damaged length is refused
// before memory is taken for it.
#include <cstddef>
#include <cstdint>
#include <string>

namespace nuvok {

inline constexpr unsigned char kStreamMagic[4] = {0x89, 'N', 'V', 'Z'};
inline constexpr char kStreamSuffix[] = ".nvz";
inline constexpr unsigned char kDataFrameKind = 'D';
inline constexpr unsigned char kEndFrameKind = 'E';
inline constexpr size_t kDataFrameHeaderSize = 29;
inline constexpr size_t kEndFrameSize = 45;
// The kind byte follows the magic: 5 bytes tell the frame's kind.
inline constexpr size_t kFramePrefixSize = 5;
// The largest block: one archive's entry holds at most 2^31 - 1 bytes.
inline constexpr int64_t kMaxBlockSize = int64_t{1} << 30;
inline constexpr int64_t kMinBlockSize = int64_t{1} << 16;

// The block size a stream at `level` is cut into by default.
int64_t defaultBlockSize(int level);

// The most bytes a payload of `contentLength` bytes may have: the stored
// form of the bytes at level 0 with room for the header, the transform and
// the record.
uint64_t maxPayloadLength(uint64_t contentLength);

struct DataFrameHeader {
  uint64_t payloadLength = 0;
  uint64_t contentLength = 0;
};

struct EndFrame {
  uint64_t frames = 0;
  uint64_t bytes = 0;
  uint64_t hash = 0;
  uint64_t blockSize = 0;
};

std::string encodeDataFrameHeader(const DataFrameHeader& header);
std::string encodeEndFrame(const EndFrame& end);

// Whether `bytes` (at least kFramePrefixSize) begin with the magic.
bool hasStreamMagic(const unsigned char* bytes, size_t size);

// Parse a whole data frame header (kDataFrameHeaderSize bytes) or end frame
// (kEndFrameSize bytes), magic and kind included. Null on success, else
// what is wrong with it.
const char* decodeDataFrameHeader(const unsigned char* bytes, DataFrameHeader& header);
const char* decodeEndFrame(const unsigned char* bytes, EndFrame& end);

// The level of a payload from its header's first line "nuvok -L" and CR LF;
// -1 when it does not begin so.
int payloadLevel(const unsigned char* payload, size_t size);

// The stored name of frame `index`'s entry.
std::string blockEntryName(uint64_t index);

}  // namespace nuvok
