/*
 * Checks an archive as a whole, apart from the decoding of its files, and writes the record that
 * makes this possible. appendIntegrityRecord hashes the header and the coded stream separately;
 * verifyArchive recomputes both over the same ranges, so the two functions must agree on where
 * each range starts and ends. Header damage ends verification at once, while damage to the record
 * or the stream only marks the verdict, and unpacking goes on.
 */
#include "frontend/archive_verification.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "frontend/archive_container.h"

namespace nuvok {

bool recordMatchesHeader(const IntegrityRecord& record, const std::vector<int64_t>& sizes) {
  if (record.files.size() != sizes.size()) return false;
  for (size_t i = 0; i < sizes.size(); ++i)
    if (static_cast<uint64_t>(sizes[i]) != record.files[i].size) return false;
  return true;
}

void reportDamagedRecord(const char* name, const IntegrityRecord& record) {
  std::fprintf(stderr, "nuvok: the integrity record of %s is damaged (%s) and is ignored\n", name, record.damage);
}

ArchiveVerdict verifyArchive(std::FILE* archive, const char* name, long headerPosition, long streamStart) {
  ArchiveVerdict verdict;
  // checkHeader stops at the first bad line, so `sizes` may be short; its problem is then kept and
  // the record is not compared with it.
  const HeaderCheck header = checkHeader(archive, headerPosition);
  verdict.record = readIntegrityRecord(archive, streamStart, header.sizes.size());
  const IntegrityRecord& record = verdict.record;
  std::string problem = header.problem;
  if (problem.empty() && record.status == RecordStatus::Valid) {
    uint64_t headerHash = 0;
    if (!recordMatchesHeader(record, header.sizes))
      problem = "its sizes disagree with its integrity record";
    else if (!hashFileRange(archive, 0, streamStart, headerHash) || headerHash != record.headerHash)
      problem = "it does not match its checksum";
  }
  if (!problem.empty()) {
    std::fprintf(stderr, "nuvok: %s is damaged (header): %s; nothing extracted\n", name, problem.c_str());
    verdict.headerDamaged = verdict.damaged = true;
    return verdict;
  }
  if (record.status == RecordStatus::Damaged) {
    reportDamagedRecord(name, record);
    verdict.damaged = true;
  }
  // A damaged record gets here too, so its report is followed by this notice.
  if (record.status != RecordStatus::Valid) {
    std::fprintf(stderr, "nuvok: %s carries no checksums: extracted files cannot be verified\n", name);
    return verdict;
  }
  uint64_t streamHash = 0;
  // The coded stream ends where the record starts. A mismatch leaves headerDamaged unset, so files
  // can still be judged one by one by their own checksums.
  if (!hashFileRange(archive, streamStart, record.start, streamHash) || streamHash != record.streamHash) {
    std::fprintf(stderr, "nuvok: %s is damaged (coded data): only files that match their checksums are extracted\n",
                 name);
    verdict.damaged = true;
  }
  return verdict;
}

bool nothingAfterTheLastFile(std::FILE* archive, const char* name, int64_t streamEnd) {
  std::fseek(archive, 0, SEEK_END);
  // With an archive of 1000 bytes and a stream end of 990, 10 bytes are reported.
  const int64_t extra = static_cast<int64_t>(std::ftell(archive)) - streamEnd;
  if (extra <= 0) return true;
  std::fprintf(stderr, "nuvok: %s is damaged: %lld bytes follow its last file\n", name, static_cast<long long>(extra));
  return false;
}

bool appendIntegrityRecord(std::FILE* archive, const char* name, long streamStart,
                           const std::vector<FileIntegrity>& files) {
  // Taken before anything is read back, as it marks both the end of the hashed stream and the
  // place for the record.
  const long streamEnd = std::ftell(archive);
  uint64_t headerHash = 0, streamHash = 0;
  // The flush comes first so that bytes still buffered are in the file when it is hashed.
  if (std::fflush(archive) != 0 || !hashFileRange(archive, 0, streamStart, headerHash) ||
      !hashFileRange(archive, streamStart, streamEnd, streamHash)) {
    std::fprintf(stderr, "nuvok: cannot read %s back to checksum it: %s\n", name, std::strerror(errno));
    return false;
  }
  const std::string bytes = encodeIntegrityRecord(files, headerHash, streamHash);
  // The record must start right at the stream's end, and an update stream needs a seek between
  // reading and writing.
  std::fseek(archive, streamEnd, SEEK_SET);
  // True does not mean that the record is on disk: a write error shows up in the caller's later
  // fflush and ferror.
  std::fwrite(bytes.data(), 1, bytes.size(), archive);
  return true;
}

}  // namespace nuvok
