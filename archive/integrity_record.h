#pragma once
// The integrity record: checksums and file metadata appended after an
// archive's coded stream.
//
// Layout (all integers little-endian):
//
//   3 bytes   0xFF 0xFF 0xFF
//   8 bytes   tag "NVKCHECK" (so that a record whose end was cut off can
//             still be told from no record)
//   per stored file, in header order, 28 bytes:
//     8 bytes   size: the number of bytes extraction reproduces
//     8 bytes   XXH3-64 hash (seed 0) of exactly those bytes
//     4 bytes   st_mode permission bits of the file (the low 12 bits; a
//               reader applies only the low 9, never set-uid, set-gid or
//               sticky), and bit 31 (kChangedWhileArchived) when the file
//               changed while it was being archived (see below); bits 12
//               to 30 are 0
//     8 bytes   modification time, signed nanoseconds since the epoch
//   8 bytes   XXH3-64 hash of the archive's header: every byte from the
//             start of the archive through the byte 26
//   8 bytes   XXH3-64 hash of the coded stream: every byte after the byte 26
//             up to the record's first 0xFF byte
//   trailer, 25 bytes:
//     8 bytes   length of the whole record, the three 0xFF bytes and this
//               trailer included (3 + 8 + 28 x files + 16 + 25)
//     8 bytes   XXH3-64 hash (seed 0) of the record from its first 0xFF
//               byte up to, not including, this field
//     1 byte    version, 1
//     8 bytes   tag "NVKCHECK"
//
// The record begins right after the last coded byte: after the flush byte
// at levels 1 to 9, after the last stored byte at level 0. A decoder reads
// at most 3 bytes past the flush byte and takes the end of the file as 255,
// so the three 0xFF bytes are what it would have seen without the record:
// the coded part decodes identically with or without it, and a reader that
// knows nothing of the record is not disturbed by it. Nothing before the
// record changes.
//
// A file that changed while it was being archived (it shrank, grew, was
// modified, vanished or was replaced by something that is not a regular
// file after its header line was written) is still stored with its
// header's size, so that every file after it stays in step: as the bytes
// read, cut at that size or padded with 255 (all 255 for one that could not
// be read at all). Those bytes are no version the file ever had, so its
// entry sets bit 31 of the mode field; size and hash are those of the bytes
// stored. Extraction decodes such a file, checks it, and does not give it
// its stored name, saying why. The bit lies in a field the record already
// has, so the layout, the length and every other byte stay as they were: a
// reader that knows nothing of it applies the low 9 bits and extracts the
// file as stored.
//
// A reader finds the record from the end of the archive by its own
// trailer, whatever the header says: a damaged header must not hide it. The
// trailer at the very end comes first. When that is no record of this
// header, the archive is searched for one whose trailer lies earlier (bytes
// appended after the record, or a second archive after the first), and for
// what is left of one (its start, 0xFF 0xFF 0xFF and the tag, with no
// trailer after it: a record cut short or damaged). No tag anywhere: the
// archive has no record. A tag whose record fails its length, its marker or
// its hash, or whose tag or version is damaged while the rest still checks
// out: the record is damaged and not used. The record is read only once its
// trailer is known to describe as many files as the header lists, so that
// a forged length never drives an allocation.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <xxhash.h>

namespace nuvok {

inline constexpr int kRecordMarkerSize = 3;
inline constexpr int kRecordStartSize = 11;  // the marker and the tag
inline constexpr int kRecordEntrySize = 28;
inline constexpr int kRecordHashesSize = 16;
inline constexpr int kRecordTrailerSize = 25;
inline constexpr unsigned char kRecordVersion = 1;
inline constexpr char kRecordTag[9] = "NVKCHECK";

// Bit 31 of an entry's mode field: the file changed while it was being
// archived; its stored bytes are not to take its name.
inline constexpr uint32_t kChangedWhileArchived = 0x80000000u;

// What the record holds for one stored file.
struct FileIntegrity {
  uint64_t size = 0;
  uint64_t hash = 0;
  uint32_t mode = 0;
  int64_t mtimeNs = 0;
};

// The record's bytes, ready to be appended to an archive.
std::string encodeIntegrityRecord(const std::vector<FileIntegrity>& files, uint64_t headerHash, uint64_t streamHash);

// The length of the record of an archive of `files` files.
inline int64_t integrityRecordLength(size_t files) {
  return kRecordStartSize + static_cast<int64_t>(files) * kRecordEntrySize + kRecordHashesSize + kRecordTrailerSize;
}

// XXH3-64 of the bytes of `file` from offset `from` up to `to`. Leaves the
// file position anywhere; false when they cannot be read.
bool hashFileRange(std::FILE* file, int64_t from, int64_t to, uint64_t& hash);

// Unmatched: a record whose start and trailer agree, for another number of
// files than the header lists (the header, or the record, is damaged).
enum class RecordStatus { Absent, Damaged, Unmatched, Valid };

struct IntegrityRecord {
  RecordStatus status = RecordStatus::Absent;
  std::vector<FileIntegrity> files;  // when Valid
  uint64_t headerHash = 0;           // when Valid
  uint64_t streamHash = 0;           // when Valid
  int64_t start = -1;                // offset of the first 0xFF byte, when Valid
  int64_t end = -1;                  // offset just past the trailer, when Valid or Unmatched
  uint64_t listedFiles = 0;          // the number of files the trailer's length gives, when Unmatched
  const char* damage = nullptr;      // what failed, when Damaged
};

// Parses the record at the end of `bytes` (an archive's tail or all of it):
// `start` is then an offset into `bytes`.
IntegrityRecord decodeIntegrityRecord(const std::string& bytes);

// Finds the record of the open archive (see above); `start` and `end` are
// archive offsets. `minimumStart` is the first offset the record may begin
// at (just after the magic line: where the header ends is not trusted),
// `files` the number of header lines and `headerHash` the XXH3-64 of the
// header as read (through its byte 26). The record at the end is taken when
// its header hash is `headerHash` (a second copy of the same archive
// appended: its stream hash then fails), else the first such record in the
// archive, else whatever is at the end. Leaves the file position anywhere.
IntegrityRecord readIntegrityRecord(std::FILE* archive, int64_t minimumStart, size_t files, uint64_t headerHash);

// XXH3-64 of a byte stream, fed one byte at a time (buffered) or in blocks.
class ContentHasher {
 public:
  ContentHasher();
  ~ContentHasher();
  ContentHasher(const ContentHasher&) = delete;
  ContentHasher& operator=(const ContentHasher&) = delete;

  void reset();
  void add(int byte) {
    buffer_[used_++] = static_cast<unsigned char>(byte);
    ++count_;
    if (used_ == sizeof buffer_) drain();
  }
  // Many bytes at once.
  void add(const void* bytes, size_t n);
  uint64_t digest();
  uint64_t count() const { return count_; }

 private:
  void drain();
  XXH3_state_t* state_;
  unsigned char buffer_[4096];
  size_t used_ = 0;
  uint64_t count_ = 0;
};

// Whether the bytes `hasher` took are exactly those of the record's entry
// `expected`: its size and its hash. Always, without an entry.
inline bool matchesEntry(ContentHasher& hasher, const FileIntegrity* expected) {
  return !expected || (hasher.count() == expected->size && hasher.digest() == expected->hash);
}

}  // namespace nuvok
