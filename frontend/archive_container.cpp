/*
 * Reads and writes the text lines of the archive header. A name is refused before its line is
 * written when it holds a byte that readLine treats specially. The caller owns the running total,
 * which must carry over from one file to the next.
 */
#include "frontend/archive_container.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/platform.h"

namespace nuvok {

char* readLine(std::FILE* stream) {
  // One buffer per thread: runs on different threads read their own lines.
  static thread_local char buffer[512];
  int n = 0;
  for (;;) {
    const int c = std::getc(stream);
    if (c == '\n') break;
    // Bytes already collected are dropped too: a line counts only once its LF is read.
    if (c == 26 || c == EOF) return nullptr;
    if (c == '\r' && n < 511) continue;
    if (n >= 511) break;
    buffer[n++] = static_cast<char>(c);
  }
  buffer[n] = 0;
  return buffer;
}

const char* unstorableNameReason(const char* name, int64_t size) {
  // LF would end the line early, readLine drops CR, and the byte 26 would end the header and hide
  // the lines after it.
  for (const char* p = name; *p; ++p) {
    if (*p == '\n') return "its name contains a line feed";
    if (*p == '\r') return "its name contains a carriage return";
    if (*p == 26) return "its name contains the byte 26";
  }
  char digits[32];
  // snprintf returns the number of digits and the 1 is the TAB: size 1200 with a 10-byte name
  // gives 4 + 1 + 10 = 15.
  const int lineLength = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(size)) + 1 +
                         static_cast<int>(std::strlen(name));
  if (lineLength > 511) return "its name is too long for the archive header";
  return nullptr;
}

void writeHeaderLine(std::FILE* archive, const char* name, int64_t& runningTotal) {
  std::FILE* f = std::fopen(name, "rb");
  if (!f) {
    std::perror(name);
    return;
  }
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fprintf(stderr, "%s: not a regular file, left out\n", name);
    std::fclose(f);
    return;
  }
  int64_t size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  std::fclose(f);
  if (const char* reason = size >= 0 ? unstorableNameReason(name, size) : nullptr) {
    std::fprintf(stderr, "%s: left out, %s\n", name, reason);
    return;
  }
  // Added before the test, so the file that crosses the limit counts: 2147483000 + 700 =
  // 2147483700 is too much.
  runningTotal += size;
  if (size < 0 || size > kMaxTotalSize || runningTotal > kMaxTotalSize) {
    std::fputs("File sizes must total less than 2 gigabytes\n", stderr);
    std::fprintf(archive, "-1\tError: over 2 GB\r\n");
    endRun(1);  // the main flow closes the archive
  }
  std::fprintf(archive, "%lld\t%s\r\n", static_cast<long long>(size), name);
}

// The returned name points into `line`, so one parsed from readLine's buffer lasts until the next
// readLine. Without digits the size is 0.
HeaderLine parseHeaderLine(const char* line) {
  errno = 0;
  long long size = std::strtoll(line, nullptr, 10);
  if (size > INT32_MAX) size = INT32_MAX;
  if (size < INT32_MIN) size = INT32_MIN;
  const char* tab = std::strchr(line, '\t');
  return {size, tab ? tab + 1 : ""};
}

}  // namespace nuvok
