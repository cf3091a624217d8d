#include "frontend/stream_format.h"

#include <cstring>

#include <xxhash.h>

namespace nuvok {

namespace {

void putLittleEndian(std::string& out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

uint64_t getLittleEndian(const unsigned char* bytes) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

std::string framePrefix(unsigned char kind) {
  std::string out(reinterpret_cast<const char*>(kStreamMagic), sizeof kStreamMagic);
  out.push_back(static_cast<char>(kind));
  return out;
}

void appendCheck(std::string& out) { putLittleEndian(out, XXH3_64bits(out.data(), out.size())); }

// Null when `bytes` start with the magic, the kind, and end in the check
// of the `size` - 8 bytes before it.
const char* checkFrame(const unsigned char* bytes, size_t size, unsigned char kind) {
  if (!hasStreamMagic(bytes, size) || bytes[4] != kind) return "not a frame";
  if (XXH3_64bits(bytes, size - 8) != getLittleEndian(bytes + size - 8)) return "damaged frame header";
  return nullptr;
}

}  // namespace

int64_t defaultBlockSize(int level) {
  // Levels 4 to 9: 32 MiB, the largest block that still cuts 256 MB into 8
  // frames (8 threads); each halving costs more size, as long matches are
  // cut. On the first 256 MiB of a tar of kernel sources at level 4 the 8
  // frames are 2.10 % larger than one archive of it all; on its first
  // 64 MiB, blocks of 32, 16 and 8 MiB cost 1.42, 1.94 and 3.98 % (level 8:
  // 3.26 % at 32 MiB, 4.68 % at 16 MiB). The faster levels hold less history
  // in their models and lose less to a cut (level 1 on those 64 MiB: 1.24 %
  // at 16 MiB, 2.78 % at 8 MiB, 32 MiB no better than 16): 16 MiB gives them
  // twice the frames for the same input.
  return level >= 4 ? int64_t{32} << 20 : int64_t{16} << 20;
}

uint64_t maxPayloadLength(uint64_t contentLength) { return 2 * contentLength + (uint64_t{1} << 20); }

std::string encodeDataFrameHeader(const DataFrameHeader& header) {
  std::string out = framePrefix(kDataFrameKind);
  putLittleEndian(out, header.payloadLength);
  putLittleEndian(out, header.contentLength);
  appendCheck(out);
  return out;
}

std::string encodeEndFrame(const EndFrame& end) {
  std::string out = framePrefix(kEndFrameKind);
  putLittleEndian(out, end.frames);
  putLittleEndian(out, end.bytes);
  putLittleEndian(out, end.hash);
  putLittleEndian(out, end.blockSize);
  appendCheck(out);
  return out;
}

bool hasStreamMagic(const unsigned char* bytes, size_t size) {
  return size >= sizeof kStreamMagic && std::memcmp(bytes, kStreamMagic, sizeof kStreamMagic) == 0;
}

const char* decodeDataFrameHeader(const unsigned char* bytes, DataFrameHeader& header) {
  if (const char* problem = checkFrame(bytes, kDataFrameHeaderSize, kDataFrameKind)) return problem;
  header.payloadLength = getLittleEndian(bytes + 5);
  header.contentLength = getLittleEndian(bytes + 13);
  if (header.contentLength == 0 || header.contentLength > static_cast<uint64_t>(kMaxBlockSize))
    return "impossible block length";
  if (header.payloadLength == 0 || header.payloadLength > maxPayloadLength(header.contentLength))
    return "impossible payload length";
  return nullptr;
}

const char* decodeEndFrame(const unsigned char* bytes, EndFrame& end) {
  if (const char* problem = checkFrame(bytes, kEndFrameSize, kEndFrameKind)) return problem;
  end.frames = getLittleEndian(bytes + 5);
  end.bytes = getLittleEndian(bytes + 13);
  end.hash = getLittleEndian(bytes + 21);
  end.blockSize = getLittleEndian(bytes + 29);
  return nullptr;
}

int payloadLevel(const unsigned char* payload, size_t size) {
  static constexpr char kLead[] = "nuvok -";
  constexpr size_t lead = sizeof kLead - 1;
  if (size < lead + 3 || std::memcmp(payload, kLead, lead) != 0) return -1;
  const unsigned char digit = payload[lead];
  if (digit < '0' || digit > '9' || payload[lead + 1] != '\r' || payload[lead + 2] != '\n') return -1;
  return digit - '0';
}

std::string blockEntryName(uint64_t index) { return "block-" + std::to_string(index); }

}  // namespace nuvok
