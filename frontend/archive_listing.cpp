/*
 * Turns header lines into rows, adds modes and times from the integrity record, and prints the
 * result. Rows and record entries are matched by position, so addRecordColumns needs the complete
 * rows of headerRows, and names may be filtered out only afterwards. The main flow also calls
 * headerRows when packing and unpacking, to learn the number of files and their total size.
 */
#include "frontend/archive_listing.h"

#include <ctime>

#include "archive/archive_container.h"
#include "frontend/archive_verification.h"
#include "frontend/display_name.h"
#include "archive/integrity_record.h"

namespace nuvok {

std::vector<ListingRow> headerRows(std::FILE* archive) {
  std::vector<ListingRow> rows;
  int64_t total = 0;
  while (const char* line = readLine(archive)) {
    const HeaderLine header = parseHeaderLine(line);
    total += header.size;
    // Tested before the row is added: two sizes of 1500000000 sum to 3000000000, so the first row
    // is kept and the second is not.
    if (header.size < 0 || total < 0 || total > kMaxTotalSize) break;
    // The row copies the name, which the next readLine would overwrite.
    rows.push_back({header.size, header.name});
  }
  return rows;
}

bool addRecordColumns(std::FILE* archive, const char* name, long headerPosition, long streamStart,
                      std::vector<ListingRow>& rows) {
  const RecordedHeader found = readRecordedHeader(archive, headerPosition, streamStart);
  const IntegrityRecord& record = found.record;
  if (!found.problem.empty()) {
    std::fprintf(stderr, "nuvok: %s is damaged (header): %s\n", name, found.problem.c_str());
    return false;
  }
  if (record.status == RecordStatus::Absent) return true;
  if (record.status == RecordStatus::Damaged) {
    reportDamagedRecord(name, record, "");
    return false;
  }
  // The header check read the same lines as the listing.
  for (size_t i = 0; i < rows.size() && i < record.files.size(); ++i) {
    rows[i].recorded = true;
    rows[i].mode = record.files[i].mode;
    rows[i].mtimeNs = record.files[i].mtimeNs;
  }
  // Bytes after the record make the result false, but the columns stay filled and can still be
  // printed.
  return nothingAfterTheRecord(archive, name, record);
}

namespace {

// "-rwxr-xr-x" for the permission bits of a regular file.
std::string modeText(uint32_t mode) {
  // Bit 0 is the owner's read permission (0400) and bit 8 the others' execute (0001), so 0644
  // gives "-rw-r--r--". Bits above 0777 do not show.
  std::string text = "-rwxrwxrwx";
  for (int bit = 0; bit < 9; ++bit)
    if (!(mode & (0400u >> bit))) text[1 + bit] = '-';
  return text;
}

std::string timeText(int64_t nanoseconds) {
  // Floor division, so that times before the epoch show their own second.
  int64_t seconds = nanoseconds / 1000000000;
  // Division truncates towards zero: -1500000000 gives -1 with a negative remainder, and so
  // becomes second -2.
  if (nanoseconds % 1000000000 < 0) --seconds;
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  char text[32];
  if (!localtime_r(&t, &parts) || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts) == 0)
    return "(unknown time)";
  return text;
}

}  // namespace

void printListing(const std::vector<ListingRow>& rows, std::FILE* out) {
  int64_t total = 0;
  for (const ListingRow& row : rows) {
    // With a full date these columns take 10 + 1 + 19 + 1 = 31 characters, the width of the blanks
    // printed before the total.
    if (row.recorded)
      std::fprintf(out, "%s %s ", modeText(row.mode).c_str(), timeText(row.mtimeNs).c_str());
    std::fprintf(out, "%10lld  %s\n", static_cast<long long>(row.size), shownName(row.name, out).c_str());
    total += row.size;
  }
  // Under the record's columns the total stays below the sizes.
  if (!rows.empty() && rows.front().recorded) std::fprintf(out, "%31s", "");
  std::fprintf(out, "%10lld  total, %zu file%s\n", static_cast<long long>(total), rows.size(),
               rows.size() == 1 ? "" : "s");
}

}  // namespace nuvok
