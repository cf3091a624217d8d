/*
 * Judges an archive before extraction, and when creating writes the record this judgement relies
 * on. verifyArchive tests the header first, then the state of the record, and hashes the coded
 * stream last, when a valid record gives a hash to compare. A refusal stops the run unless it is
 * salvaging; a bad stream hash only marks the verdict, because each file still has its own
 * checksum. These checks move the file position, so callers seek before they go on.
 */
#include "frontend/archive_verification.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "archive/archive_container.h"

namespace nuvok {


void reportDamagedRecord(const char* name, const IntegrityRecord& record, const char* consequence) {
  std::fprintf(stderr, "nuvok: the integrity record of %s is damaged (%s)%s\n", name, record.damage, consequence);
}


bool nothingAfterTheRecord(std::FILE* archive, const char* name, const IntegrityRecord& record) {
  std::fseek(archive, 0, SEEK_END);
  // At the end of the file, ftell gives the length: a record ending at 1000 in an archive of 1012
  // bytes leaves 12.
  const int64_t extra = static_cast<int64_t>(std::ftell(archive)) - record.end;
  if (extra <= 0) return true;
  std::fprintf(stderr, "nuvok: %s is damaged: %lld bytes follow its integrity record\n", name,
               static_cast<long long>(extra));
  return false;
}

ArchiveVerdict verifyArchive(std::FILE* archive, const char* name, long headerPosition, long streamStart,
                             bool salvaging) {
  ArchiveVerdict verdict;
  RecordedHeader found = readRecordedHeader(archive, headerPosition, streamStart);
  // found.record is moved from here on, so the checks below use the verdict's copy.
  verdict.record = std::move(found.record);
  const IntegrityRecord& record = verdict.record;
  // What is decoded from here on is verified by nothing.
  verdict.salvageable = found.header.problem.empty();
  // The main flow decides by the same two conditions, so the message promises salvaging only when
  // it will happen.
  const char* consequence =
      salvaging && verdict.salvageable ? "; salvaging, unverified, as NAME.unverified" : "; nothing extracted";
  if (!found.problem.empty()) {
    std::fprintf(stderr, "nuvok: %s is damaged (header): %s%s\n", name, found.problem.c_str(), consequence);
    verdict.refused = verdict.damaged = true;
    return verdict;
  }
  // A record that is there but cannot be used verifies nothing: no file
  // may take its stored name unverified.
  if (record.status == RecordStatus::Damaged) {
    reportDamagedRecord(name, record, consequence);
    verdict.refused = verdict.damaged = true;
    return verdict;
  }
  // Neither flag is set: a missing record is not damage, and the run can still succeed.
  if (record.status != RecordStatus::Valid) {
    std::fprintf(stderr, "nuvok: %s carries no checksums: extracted files cannot be verified\n", name);
    return verdict;
  }
  // The stream is still hashed after this, so one run reports both kinds of damage.
  if (!nothingAfterTheRecord(archive, name, record)) verdict.damaged = true;
  uint64_t streamHash = 0;
  // A range that cannot be read counts as a mismatch.
  if (!hashFileRange(archive, streamStart, record.start, streamHash) || streamHash != record.streamHash) {
    std::fprintf(stderr, "nuvok: %s is damaged (coded data): only files that match their checksums are extracted\n",
                 name);
    verdict.damaged = true;
  }
  return verdict;
}

bool nothingAfterTheLastFile(std::FILE* archive, const char* name, int64_t streamEnd) {
  std::fseek(archive, 0, SEEK_END);
  const int64_t extra = static_cast<int64_t>(std::ftell(archive)) - streamEnd;
  if (extra <= 0) return true;
  std::fprintf(stderr, "nuvok: %s is damaged: %lld bytes follow its last file\n", name, static_cast<long long>(extra));
  return false;
}

bool appendIntegrityRecord(std::FILE* archive, const char* name, long streamStart,
                           const std::vector<FileIntegrity>& files) {
  // Taken before the hashing moves the position; the record has to start here.
  const long streamEnd = std::ftell(archive);
  uint64_t headerHash = 0, streamHash = 0;
  // A C stream needs a flush or a seek between writing and reading, and the buffered coded bytes
  // must reach the file.
  if (std::fflush(archive) != 0 || !hashFileRange(archive, 0, streamStart, headerHash) ||
      !hashFileRange(archive, streamStart, streamEnd, streamHash)) {
    std::fprintf(stderr, "nuvok: cannot read %s back to checksum it: %s\n", name, std::strerror(errno));
    return false;
  }
  const std::string bytes = encodeIntegrityRecord(files, headerHash, streamHash);
  // Returns from reading to writing, which again needs a seek, and puts the record right behind
  // the coded stream.
  std::fseek(archive, streamEnd, SEEK_SET);
  // A failed write is not reported here; the main flow finds it with fflush and ferror after this
  // call.
  std::fwrite(bytes.data(), 1, bytes.size(), archive);
  return true;
}

}  // namespace nuvok
