/*
 * Parses an archive's header lines, looks up its integrity record and reports as text the first
 * way the two disagree. The header is checked and hashed first, because the record search takes
 * both its file count and its hash.
 */
#include "archive/record_search.h"

namespace nuvok {

bool recordMatchesHeader(const IntegrityRecord& record, const std::vector<int64_t>& sizes) {
  // Equal counts let the loop index both vectors with i.
  if (record.files.size() != sizes.size()) return false;
  for (size_t i = 0; i < sizes.size(); ++i)
    if (static_cast<uint64_t>(sizes[i]) != record.files[i].size) return false;
  return true;
}

RecordedHeader readRecordedHeader(std::FILE* archive, long headerPosition, long streamStart) {
  RecordedHeader found;
  found.header = checkHeader(archive, headerPosition);
  uint64_t headerHash = 0;
  const bool hashed = hashFileRange(archive, 0, streamStart, headerHash);
  found.record = readIntegrityRecord(archive, headerPosition, found.header.sizes.size(), headerHash);
  const IntegrityRecord& record = found.record;
  // The header's own problem wins, but the record found above is still returned with it.
  found.problem = found.header.problem;
  if (!found.problem.empty()) return found;
  char problem[128];
  if (record.status == RecordStatus::Unmatched) {
    std::snprintf(problem, sizeof problem, "it lists %zu files, its integrity record %llu", found.header.sizes.size(),
                  static_cast<unsigned long long>(record.listedFiles));
    found.problem = problem;
  } else if (record.status == RecordStatus::Valid) {
    // A size mismatch is reported ahead of a hash mismatch; an absent or damaged record leaves
    // problem empty.
    if (!recordMatchesHeader(record, found.header.sizes))
      found.problem = "its sizes disagree with its integrity record";
    else if (!hashed || headerHash != record.headerHash)
      found.problem = "it does not match its checksum";
  }
  return found;
}

}  // namespace nuvok
