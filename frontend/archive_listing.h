#pragma once
// The listing of an archive's contents, taken from its header and, where the
// archive has one, its integrity record: one row per stored file, then the
// total. Nothing is decoded.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace nuvok {

struct ListingRow {
  int64_t size;
  std::string name;
  bool recorded = false;  // the integrity record gave the mode and time
  uint32_t mode = 0;      // permission bits
  int64_t mtimeNs = 0;    // modification time, nanoseconds since the epoch
};

// The rows of the header lines from the archive's current position (right
// after the magic line) up to the byte 26, or up to a negative size or
// running total, where reading the header ends.
std::vector<ListingRow> headerRows(std::FILE* archive);

// Fills the mode and time of `rows` from the integrity record of the archive
// (open for reading; its header lines start at `headerPosition`, its coded
// stream at `streamStart`). An archive without a record keeps its rows as
// they are. False, after a message on standard error, when the header is
// damaged (its own check, or the record's header hash or sizes), when the
// record is damaged, or when bytes follow it. Leaves the file position
// anywhere.
bool addRecordColumns(std::FILE* archive, const char* name, long headerPosition, long streamStart,
                      std::vector<ListingRow>& rows);

// Prints the rows, each as the size right-aligned in 10 columns, two blanks
// and the name (escaped on a terminal), then "SIZE  total, N files". Rows
// that have the record's columns show, before the size, the permission bits
// as "-rwxr-xr-x" and the local modification time as "YYYY-MM-DD HH:MM:SS".
void printListing(const std::vector<ListingRow>& rows, std::FILE* out);

}  // namespace nuvok
