#include "frontend/archive_listing.h"

#include "frontend/archive_container.h"
#include "frontend/display_name.h"

namespace nuvok {

std::vector<ListingRow> headerRows(std::FILE* archive) {
  std::vector<ListingRow> rows;
  int64_t total = 0;
  while (const char* line = readLine(archive)) {
    const HeaderLine header = parseHeaderLine(line);
    total += header.size;
    if (header.size < 0 || total < 0 || total > kMaxTotalSize) break;
    rows.push_back({header.size, header.name});
  }
  return rows;
}

void printListing(const std::vector<ListingRow>& rows, std::FILE* out) {
  int64_t total = 0;
  for (const ListingRow& row : rows) {
    std::fprintf(out, "%10lld  %s\n", static_cast<long long>(row.size), shownName(row.name, out).c_str());
    total += row.size;
  }
  std::fprintf(out, "%10lld  total, %zu file%s\n", static_cast<long long>(total), rows.size(),
               rows.size() == 1 ? "" : "s");
}

}  // namespace nuvok
