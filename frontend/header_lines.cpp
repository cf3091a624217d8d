/*
 * Sizes a named file by seeking to its end and appends its header line to the archive: size, tab,
 * stored name, CRLF. The caller carries runningTotal from one call to the next, so the limit
 * applies to the sum of the files.
 */
#include "frontend/header_lines.h"

#include <string>

#include "archive/archive_container.h"
#include "core/platform.h"
#include "frontend/input_files.h"

namespace nuvok {

bool writeHeaderLine(std::FILE* archive, const char* path, const char* name, int64_t& runningTotal) {
  std::string reason;
  std::FILE* f = openRegularFile(path, reason);
  if (!f) {
    std::fprintf(stderr, "nuvok: %s: %s, left out\n", path, reason.c_str());
    return false;
  }
  int64_t size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  std::fclose(f);
  if (const char* why = size >= 0 ? unstorableNameReason(name, size) : nullptr) {
    std::fprintf(stderr, "nuvok: %s: %s, left out\n", name, why);
    return false;
  }
  // Files left out above have already returned, so they add nothing to the total and get no header
  // line.
  runningTotal += size;
  if (size < 0 || size > kMaxTotalSize || runningTotal > kMaxTotalSize) {
    std::fputs("nuvok: File sizes must total less than 2 gigabytes\n", stderr);
    std::fprintf(archive, "-1\tError: over 2 GB\r\n");
    endRun(1);  // the main flow closes the archive
  }
  std::fprintf(archive, "%lld\t%s\r\n", static_cast<long long>(size), name);
  return true;
}

bool writeHeaderLine(std::FILE* archive, const char* name, int64_t& runningTotal) {
  return writeHeaderLine(archive, name, name, runningTotal);
}

}  // namespace nuvok
