#pragma once
// Finding an archive's integrity record and matching it with the header's
// lines, before anything is decoded.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/archive_container.h"
#include "archive/integrity_record.h"

namespace nuvok {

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

// Whether the entries of a valid record have exactly the header's sizes, in
// order.
bool recordMatchesHeader(const IntegrityRecord& record, const std::vector<int64_t>& sizes);

}  // namespace nuvok
