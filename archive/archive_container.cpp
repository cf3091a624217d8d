/*
 * Reads the archive's text header line by line and decides which names such a line can hold.
 * checkHeader drives the reading: readLine fills a per-thread buffer, readLineWasCut tells whether
 * that line was whole, and parseHeaderLine splits it into size and name. The cut flag and the
 * buffer describe only the latest readLine call on the thread, so use both before reading again.
 */
#include "archive/archive_container.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/platform.h"

namespace nuvok {

namespace {
thread_local bool lastLineCut = false;
}

char* readLine(std::FILE* stream) {
  // One buffer per thread: runs on different threads read their own lines.
  static thread_local char buffer[512];
  int n = 0;
  lastLineCut = false;
  for (;;) {
    const int c = std::getc(stream);
    if (c == '\n') break;
    // Bytes gathered before the end of the stream are dropped: a last line without LF is not
    // returned.
    if (c == 26 || c == EOF) return nullptr;
    if (c == '\r' && n < 511) continue;
    if (n >= 511) {
      lastLineCut = true;
      break;
    }
    buffer[n++] = static_cast<char>(c);
  }
  buffer[n] = 0;
  return buffer;
}

bool hasDotDotComponent(const char* path) {
  const char* p = path;
  while (*p) {
    const char* end = std::strchr(p, '/');
    const size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
    // Whole components are compared: "a/../b" and "a/.." match, "..a/b" does not.
    if (length == 2 && p[0] == '.' && p[1] == '.') return true;
    if (!end) break;
    p = end + 1;
  }
  return false;
}

const char* unstorableNameReason(const char* name, int64_t size) {
  for (const char* p = name; *p; ++p) {
    if (*p == '\n') return "its name contains a line feed";
    if (*p == '\r') return "its name contains a carriage return";
    if (*p == 26) return "its name contains the byte 26";
  }
  char digits[32];
  // Digits, TAB and name: size 1234 takes 4 + 1 bytes, leaving 505 for the name.
  const int lineLength = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(size)) + 1 +
                         static_cast<int>(std::strlen(name));
  if (lineLength > kMaxHeaderLineLength) return "its name is too long for the archive header";
  return nullptr;
}

bool readLineWasCut() { return lastLineCut; }

HeaderCheck checkHeader(std::FILE* archive, long position) {
  HeaderCheck check;
  std::fseek(archive, position, SEEK_SET);
  int64_t total = 0;
  char problem[96];
  for (int number = 2; const char* line = readLine(archive); ++number) {
    if (readLineWasCut()) {
      std::snprintf(problem, sizeof problem, "line %d is longer than %d bytes", number, kMaxHeaderLineLength);
      check.problem = problem;
      return check;
    }
    const HeaderLine header = parseHeaderLine(line);
    if (header.size < 0) {
      std::snprintf(problem, sizeof problem, "line %d gives a negative size", number);
      check.problem = problem;
      return check;
    }
    total += header.size;
    // Checked after each addition, so the sum stays far from overflowing: 2147483647 and then 1 is
    // refused.
    if (total > kMaxTotalSize) {
      check.problem = "its sizes total 2 GB or more";
      return check;
    }
    check.sizes.push_back(header.size);
  }
  return check;
}

HeaderLine parseHeaderLine(const char* line) {
  errno = 0;
  long long size = std::strtoll(line, nullptr, 10);
  if (size > INT32_MAX) size = INT32_MAX;
  if (size < INT32_MIN) size = INT32_MIN;
  const char* tab = std::strchr(line, '\t');
  // The name points into `line`, so it lasts only as long as that buffer's contents; without a TAB
  // it is empty.
  return {size, tab ? tab + 1 : ""};
}

}  // namespace nuvok
