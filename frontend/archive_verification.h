#pragma once
// What is checked of an archive before any of its files is unpacked, and
// after the last: its header lines, its integrity record, and the hashes
// the record keeps of the header and the coded stream. Messages go to
// standard error; the caller decides what to do with the verdict.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frontend/archive_container.h"

#include "frontend/integrity_record.h"

namespace nuvok {

struct ArchiveVerdict {
  IntegrityRecord record;  // Valid when the files can be verified
  bool refused = false;    // the header or the record is damaged (reported): extract nothing
  bool salvageable = false;  // refused, but the header's lines can be read (--salvage)
  bool damaged = false;    // something else is wrong: the run fails (exit status 1)
};

// The archive's header lines and its integrity record, matched: `problem`
// says why the header is damaged (its own check failed, or it disagrees with
// a record that is there), or is empty.
struct RecordedHeader {
  HeaderCheck header;
  IntegrityRecord record;
  std::string problem;
};

// Reads the header lines of the archive, open for reading, from
// `headerPosition` (just after the magic line) up to `streamStart` (just
// after the byte 26), and finds its record. Leaves the file position
// anywhere.
RecordedHeader readRecordedHeader(std::FILE* archive, long headerPosition, long streamStart);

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

// Whether the entries of a valid record have exactly the header's sizes, in
// order.
bool recordMatchesHeader(const IntegrityRecord& record, const std::vector<int64_t>& sizes);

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
