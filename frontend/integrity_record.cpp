/*
 * Builds the record of file sizes, hashes, modes and times that ends an archive, and finds and
 * checks it again. encodeIntegrityRecord puts the trailer last, so readIntegrityRecord starts
 * there and uses the length it holds to reach back to the start. decodeIntegrityRecord then tells
 * a valid record from a damaged one and from none. ContentHasher does the hashing for
 * hashFileRange piece by piece.
 */
#include "frontend/integrity_record.h"

#include <cstring>
#include <new>

namespace nuvok {

namespace {

void putLittle(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 255));
}

// Goes from the highest byte down, so the bytes 34 12 (hex) give 0x12, then 0x1234. The cast to
// unsigned char prevents sign extension. The caller makes sure that at + bytes lies within the
// string.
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

// With the trailer cut off, this mark is what cutRecordStart looks for.
constexpr char kRecordStart[] = "\xff\xff\xffNVKCHECK";

std::string encodeIntegrityRecord(const std::vector<FileIntegrity>& files, uint64_t headerHash, uint64_t streamHash) {
  std::string out(kRecordStart, kRecordStartSize);
  for (const FileIntegrity& f : files) {
    putLittle(out, f.size, 8);
    putLittle(out, f.hash, 8);
    // Keeps the permission, set-id and sticky bits and the flag; the file type bits are dropped.
    putLittle(out, f.mode & (07777u | kChangedWhileArchived), 4);
    putLittle(out, static_cast<uint64_t>(f.mtimeNs), 8);
  }
  putLittle(out, headerHash, 8);
  putLittle(out, streamHash, 8);
  // Counts the whole record, including the trailer still to come. The hash after it covers
  // everything so far, this length too, but not the version and tag, so decoding can tell damage
  // in those two apart.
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
  // The size tests come first so that neither subtraction wraps below zero. An entry takes 8 + 8 +
  // 4 + 8 = 28 bytes, so two files make a record 56 bytes above the minimum.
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

// Reads at most 65536 bytes at a time: a range of 70000 takes 65536, then 4464. A short read still
// sets hash, from the bytes that did arrive, so its value counts only when this returns true.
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

// Whether a record's start lies within the last `length` bytes before `end`:
// what is left of a record whose end was cut off.
bool cutRecordStart(std::FILE* archive, int64_t minimumStart, int64_t end, int64_t length) {
  const int64_t from = end - length > minimumStart ? end - length : minimumStart;
  if (end - from < kRecordStartSize) return false;
  std::string tail(static_cast<size_t>(end - from), '\0');
  if (std::fseek(archive, static_cast<long>(from), SEEK_SET) != 0 ||
      std::fread(tail.data(), 1, tail.size(), archive) != tail.size())
    return false;
  return tail.find(std::string(kRecordStart, kRecordStartSize)) != std::string::npos;
}

IntegrityRecord readTaggedRecord(std::FILE* archive, int64_t minimumStart, int64_t end) {
  if (end < minimumStart + kRecordTrailerSize) return {};
  // The trailer first: its length says how much more to read.
  std::string trailer(kRecordTrailerSize, '\0');
  if (std::fseek(archive, static_cast<long>(end - kRecordTrailerSize), SEEK_SET) != 0 ||
      std::fread(trailer.data(), 1, trailer.size(), archive) != trailer.size())
    return {};
  const uint64_t claimed = getLittle(trailer, kLengthOffset, 8);
  // A damaged length is bounded by what the archive holds after its header.
  const uint64_t available = static_cast<uint64_t>(end - minimumStart);
  // An impossible length falls back to the trailer alone: no huge allocation, and
  // decodeIntegrityRecord can still see the tag and report the length.
  const uint64_t length = claimed >= static_cast<uint64_t>(kRecordTrailerSize) && claimed <= available
                              ? claimed
                              : static_cast<uint64_t>(kRecordTrailerSize);
  std::string tail(length, '\0');
  if (std::fseek(archive, static_cast<long>(end - static_cast<int64_t>(length)), SEEK_SET) != 0 ||
      std::fread(tail.data(), 1, tail.size(), archive) != tail.size())
    return damaged("it cannot be read");
  IntegrityRecord r = decodeIntegrityRecord(tail);
  // Decoding gives an offset within tail; adding where tail begins makes it a file offset. With
  // end 1000 and length 200, 800 is added.
  if (r.status == RecordStatus::Valid) r.start += end - static_cast<int64_t>(length);
  return r;
}

}  // namespace

IntegrityRecord readIntegrityRecord(std::FILE* archive, int64_t minimumStart, size_t files) {
  if (std::fseek(archive, 0, SEEK_END) != 0) return {};
  const int64_t end = std::ftell(archive);
  IntegrityRecord r = readTaggedRecord(archive, minimumStart, end);
  // A cut archive has lost its trailer, so the length to search comes from the number of files. A
  // 200-byte record without its last 50 bytes begins 150 before the end, within that range.
  if (r.status == RecordStatus::Absent && cutRecordStart(archive, minimumStart, end, integrityRecordLength(files)))
    return damaged("its end is missing: the archive was cut short");
  return r;
}

ContentHasher::ContentHasher() : state_(XXH3_createState()) {
  if (!state_) throw std::bad_alloc();
  reset();
}

ContentHasher::~ContentHasher() { XXH3_freeState(state_); }

// Bytes still waiting in buffer_ are dropped, not hashed.
void ContentHasher::reset() {
  XXH3_64bits_reset(state_);
  used_ = 0;
  count_ = 0;
}

void ContentHasher::add(const void* bytes, size_t n) {
  // Bytes waiting in buffer_ came earlier and must go in first, or the hash would see them out of
  // order.
  drain();
  XXH3_64bits_update(state_, bytes, n);
  count_ += n;
}

void ContentHasher::drain() {
  XXH3_64bits_update(state_, buffer_, used_);
  used_ = 0;
}

// Leaves the state usable: bytes added afterwards continue the same content.
uint64_t ContentHasher::digest() {
  drain();
  return XXH3_64bits_digest(state_);
}

}  // namespace nuvok
