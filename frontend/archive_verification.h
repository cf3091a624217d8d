#pragma once
// What is checked of an archive before any of its files is unpacked, and
// after the last: its header lines, its integrity record, and the hashes
// the record keeps of the header and the coded stream. Messages go to
// standard error; the caller decides what to do with the verdict.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "frontend/integrity_record.h"

namespace nuvok {

struct ArchiveVerdict {
  IntegrityRecord record;      // Valid when the files can be verified
  bool headerDamaged = false;  // reported as "damaged (header)": extract nothing
  bool damaged = false;        // something else is wrong: the run fails (exit status 1)
};

// Checks the archive `name`, open for reading: its header lines from
// `headerPosition`, the coded stream from `streamStart` (just after the
// byte 26) and the record at its end. Prints the notice for an archive
// without (usable) checksums. Leaves the file position anywhere.
ArchiveVerdict verifyArchive(std::FILE* archive, const char* name, long headerPosition, long streamStart);

// Whether the entries of a valid record have exactly the header's sizes, in
// order.
bool recordMatchesHeader(const IntegrityRecord& record, const std::vector<int64_t>& sizes);

// Reports a record that failed its own checks and is ignored.
void reportDamagedRecord(const char* name, const IntegrityRecord& record);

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
