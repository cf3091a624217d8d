#include "archive/integrity_record.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace nuvok {

namespace {

void putLittle(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 255));
}

uint64_t getLittle(const std::string& in, size_t at, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(in[at + i]);
  return value;
}

constexpr size_t kLengthOffset = 0;  // within the trailer
constexpr size_t kHashOffset = 8;
constexpr size_t kVersionOffset = 16;
constexpr size_t kTagOffset = 17;

IntegrityRecord damaged(const char* what) {
  IntegrityRecord r;
  r.status = RecordStatus::Damaged;
  r.damage = what;
  return r;
}

}  // namespace

constexpr char kRecordStart[] = "\xff\xff\xffNVKCHECK";

std::string encodeIntegrityRecord(const std::vector<FileIntegrity>& files, uint64_t headerHash, uint64_t streamHash) {
  std::string out(kRecordStart, kRecordStartSize);
  for (const FileIntegrity& f : files) {
    putLittle(out, f.size, 8);
    putLittle(out, f.hash, 8);
    putLittle(out, f.mode & (07777u | kChangedWhileArchived), 4);
    putLittle(out, static_cast<uint64_t>(f.mtimeNs), 8);
  }
  putLittle(out, headerHash, 8);
  putLittle(out, streamHash, 8);
  putLittle(out, out.size() + kRecordTrailerSize, 8);
  putLittle(out, XXH3_64bits(out.data(), out.size()), 8);
  out.push_back(static_cast<char>(kRecordVersion));
  out.append(kRecordTag, 8);
  return out;
}

IntegrityRecord decodeIntegrityRecord(const std::string& bytes) {
  if (bytes.size() < static_cast<size_t>(kRecordTrailerSize)) return {};
  const size_t trailer = bytes.size() - kRecordTrailerSize;
  const bool tagged = std::memcmp(bytes.data() + trailer + kTagOffset, kRecordTag, 8) == 0;
  const bool versioned = static_cast<unsigned char>(bytes[trailer + kVersionOffset]) == kRecordVersion;

  // The rest is checked even without the tag: a record whose only damage is
  // in its tag or version is reported as damaged, not taken for no record.
  const uint64_t length = getLittle(bytes, trailer + kLengthOffset, 8);
  const uint64_t minimum = kRecordStartSize + kRecordHashesSize + kRecordTrailerSize;
  const bool lengthFits = length >= minimum && length <= bytes.size() && (length - minimum) % kRecordEntrySize == 0;
  const size_t start = lengthFits ? bytes.size() - length : 0;
  const bool hashMatches = lengthFits && std::memcmp(bytes.data() + start, kRecordStart, kRecordStartSize) == 0 &&
                           XXH3_64bits(bytes.data() + start, length - kRecordTrailerSize + kHashOffset) ==
                               getLittle(bytes, trailer + kHashOffset, 8);
  if (!tagged) return hashMatches ? damaged("its tag is damaged") : IntegrityRecord{};
  if (!versioned) return damaged(hashMatches ? "its version byte is damaged" : "its version is unknown");
  if (!lengthFits) return damaged("its length is impossible");
  if (!hashMatches) return damaged("its checksum does not match");

  IntegrityRecord r;
  r.status = RecordStatus::Valid;
  r.start = static_cast<int64_t>(start);
  const size_t count = (length - minimum) / kRecordEntrySize;
  r.files.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = start + kRecordStartSize + i * kRecordEntrySize;
    FileIntegrity f;
    f.size = getLittle(bytes, at, 8);
    f.hash = getLittle(bytes, at + 8, 8);
    f.mode = static_cast<uint32_t>(getLittle(bytes, at + 16, 4));
    f.mtimeNs = static_cast<int64_t>(getLittle(bytes, at + 20, 8));
    r.files.push_back(f);
  }
  r.headerHash = getLittle(bytes, start + kRecordStartSize + count * kRecordEntrySize, 8);
  r.streamHash = getLittle(bytes, start + kRecordStartSize + count * kRecordEntrySize + 8, 8);
  return r;
}

bool hashFileRange(std::FILE* file, int64_t from, int64_t to, uint64_t& hash) {
  if (std::fseek(file, static_cast<long>(from), SEEK_SET) != 0) return false;
  ContentHasher hasher;
  char buffer[65536];
  bool ok = true;
  for (int64_t left = to - from; ok && left > 0;) {
    const size_t want = left < static_cast<int64_t>(sizeof buffer) ? static_cast<size_t>(left) : sizeof buffer;
    const size_t got = std::fread(buffer, 1, want, file);
    ok = got == want;
    hasher.add(buffer, got);
    left -= static_cast<int64_t>(got);
  }
  hash = hasher.digest();
  return ok;
}

namespace {

// Reads `n` bytes at `at` (through the stream: it may be one of the
// library's, without a descriptor).
bool readAt(std::FILE* archive, int64_t at, void* out, size_t n) {
  return std::fseek(archive, static_cast<long>(at), SEEK_SET) == 0 && std::fread(out, 1, n, archive) == n;
}

// The record whose trailer ends at `end`, or Absent when no trailer does.
// Its entries are read only when there are `files` of them: the length in
// a trailer never decides how much is read.
IntegrityRecord recordEndingAt(std::FILE* archive, int64_t minimumStart, int64_t end, size_t files) {
  if (end - minimumStart < kRecordTrailerSize) return {};
  std::string trailer(kRecordTrailerSize, '\0');
  if (!readAt(archive, end - kRecordTrailerSize, trailer.data(), trailer.size())) return {};
  const bool tagged = std::memcmp(trailer.data() + kTagOffset, kRecordTag, 8) == 0;
  const bool versioned = static_cast<unsigned char>(trailer[kVersionOffset]) == kRecordVersion;
  const uint64_t length = getLittle(trailer, kLengthOffset, 8);
  const uint64_t minimum = kRecordStartSize + kRecordHashesSize + kRecordTrailerSize;
  const bool lengthFits = length >= minimum && length <= static_cast<uint64_t>(end - minimumStart) &&
                          (length - minimum) % kRecordEntrySize == 0;
  const uint64_t listed = lengthFits ? (length - minimum) / kRecordEntrySize : 0;
  const int64_t start = lengthFits ? end - static_cast<int64_t>(length) : end;
  char marker[kRecordStartSize];
  const bool marked = lengthFits && readAt(archive, start, marker, sizeof marker) &&
                      std::memcmp(marker, kRecordStart, kRecordStartSize) == 0;
  IntegrityRecord r;
  if (marked && listed == files) {
    // Bounded by the header's own size.
    std::string bytes(static_cast<size_t>(length), '\0');
    if (!readAt(archive, start, bytes.data(), bytes.size())) return tagged ? damaged("it cannot be read") : r;
    if (!tagged || !versioned) std::memcpy(bytes.data() + length - 9, "\x01NVKCHECK", 9);
    r = decodeIntegrityRecord(bytes);
    if (r.status == RecordStatus::Valid) {
      if (!tagged) return damaged("its tag is damaged");
      if (!versioned) return damaged("its version byte is damaged");
      r.start = start;
      r.end = end;
      return r;
    }
    if (!tagged) return {};
  }
  if (!tagged) return {};
  if (!versioned) return damaged("its version is unknown");
  if (!lengthFits) return damaged("its length is impossible");
  if (!marked || listed == files) return damaged("its checksum does not match");
  r.status = RecordStatus::Unmatched;
  r.start = start;
  r.end = end;
  r.listedFiles = listed;
  return r;
}

}  // namespace

IntegrityRecord readIntegrityRecord(std::FILE* archive, int64_t minimumStart, size_t files, uint64_t headerHash) {
  if (std::fseek(archive, 0, SEEK_END) != 0) return {};
  const int64_t end = std::ftell(archive);
  const IntegrityRecord atEnd = recordEndingAt(archive, minimumStart, end, files);
  if (atEnd.status == RecordStatus::Valid && atEnd.headerHash == headerHash) return atEnd;

  // Through the whole archive, a block at a time, for every tag: the end of
  // a trailer, or the start of a record.
  IntegrityRecord earlier;  // the first record or remains of one met
  int64_t lastStart = -1;   // the offset of the last record start met
  constexpr size_t kTag = 8;
  // Each trailer met costs a few reads, and one that points at a record
  // start the record's length: a hostile archive full of them is cut off
  // after this many (what was met is then damage).
  constexpr int kMostTrailers = 256;
  int trailers = 0;
  std::string block(1 << 16, '\0');
  std::string carried;  // the last bytes of the block before: a tag across two blocks
  for (int64_t at = minimumStart; at < end;) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(end - at, static_cast<int64_t>(block.size())));
    if (!readAt(archive, at, block.data(), want)) break;
    const std::string window = carried + block.substr(0, want);
    const int64_t windowStart = at - static_cast<int64_t>(carried.size());
    for (size_t p = window.find(kRecordTag, 0, kTag); p != std::string::npos;
         p = window.find(kRecordTag, p + 1, kTag)) {
      if (p + kTag <= carried.size()) continue;  // met in the block before
      const int64_t tagAt = windowStart + static_cast<int64_t>(p);
      if (p >= static_cast<size_t>(kRecordMarkerSize) &&
          window.compare(p - kRecordMarkerSize, kRecordMarkerSize, kRecordStart, kRecordMarkerSize) == 0)
        lastStart = tagAt - kRecordMarkerSize;
      const int64_t trailerEnd = tagAt + static_cast<int64_t>(kTag);
      if (trailerEnd >= end) continue;  // the end's trailer was read above
      if (++trailers > kMostTrailers) break;
      IntegrityRecord r = recordEndingAt(archive, minimumStart, trailerEnd, files);
      if (r.status == RecordStatus::Valid && r.headerHash == headerHash) return r;
      if (r.status != RecordStatus::Absent && earlier.status == RecordStatus::Absent) earlier = std::move(r);
    }
    if (trailers > kMostTrailers) {
      if (earlier.status == RecordStatus::Absent) earlier = damaged("too many trailers follow one another");
      break;
    }
    carried = window.substr(window.size() - std::min(window.size(), kTag + kRecordMarkerSize - 1));
    at += static_cast<int64_t>(want);
  }
  if (atEnd.status != RecordStatus::Absent) return atEnd;
  // A record that bytes after it hide, but not of this header: the header
  // or the record is damaged.
  if (earlier.status == RecordStatus::Valid || earlier.status == RecordStatus::Unmatched)
    return damaged("bytes follow it, and it does not match the header");
  if (earlier.status == RecordStatus::Damaged) return earlier;
  if (lastStart >= 0)
    return damaged(end - lastStart < integrityRecordLength(files) ? "its end is missing: the archive was cut short"
                                                                  : "its trailer is missing");
  return {};
}

ContentHasher::ContentHasher() : state_(XXH3_createState()) {
  if (!state_) throw std::bad_alloc();
  reset();
}

ContentHasher::~ContentHasher() { XXH3_freeState(state_); }

void ContentHasher::reset() {
  XXH3_64bits_reset(state_);
  used_ = 0;
  count_ = 0;
}

void ContentHasher::add(const void* bytes, size_t n) {
  drain();
  XXH3_64bits_update(state_, bytes, n);
  count_ += n;
}

void ContentHasher::drain() {
  XXH3_64bits_update(state_, buffer_, used_);
  used_ = 0;
}

uint64_t ContentHasher::digest() {
  drain();
  return XXH3_64bits_digest(state_);
}

}  // namespace nuvok
