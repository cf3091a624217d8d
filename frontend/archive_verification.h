#pragma once
// What is checked of an archive before any of its files is unpacked, and
// after the last: its header lines, its integrity record, and the hashes
// the record keeps of the header and the coded stream. Messages go to
// standard error; the caller decides what to do with the verdict.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/integrity_record.h"
#include "archive/record_search.h"

namespace nuvok {

struct ArchiveVerdict {
  IntegrityRecord record;  // Valid when the files can be verified
  bool refused = false;    // the header or the record is damaged (reported): extract nothing
  bool salvageable = false;  // refused, but the header's lines can be read (--salvage)
  bool damaged = false;    // something else is wrong: the run fails (exit status 1)
};

// Checks the archive `name`, open for reading, as readRecordedHeader
// does, and the coded stream against the record's hash. Prints what is
// wrong, or the notice for an archive without checksums. `salvaging`
// (--salvage) changes what the messages say of a refused archive. Leaves
// the file position anywhere.
ArchiveVerdict verifyArchive(std::FILE* archive, const char* name, long headerPosition, long streamStart,
                             bool salvaging);

// Reports bytes after a valid record (which is then not at the archive's
// end); true when there are none.
bool nothingAfterTheRecord(std::FILE* archive, const char* name, const IntegrityRecord& record);

// Reports a record that failed its own checks; `consequence` ends the
// message ("" or, say, "; nothing extracted").
void reportDamagedRecord(const char* name, const IntegrityRecord& record, const char* consequence);

// After every file of an archive without a record has been unpacked: bytes
// after the end of the coded stream (`streamEnd`) are damage, or what is
// left of a record cut short. Reports them; true when there are none.
bool nothingAfterTheLastFile(std::FILE* archive, const char* name, int64_t streamEnd);

// Creating: appends the record for `files` at the archive's current
// position (the end of the coded stream), after hashing the header (up to
// `streamStart`) and the coded stream. False after reporting a failure.
bool appendIntegrityRecord(std::FILE* archive, const char* name, long streamStart,
                           const std::vector<FileIntegrity>& files);

}  // namespace nuvok
