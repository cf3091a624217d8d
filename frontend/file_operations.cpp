#include "frontend/file_operations.h"

#include <cerrno>
#include <cstring>

#include "core/platform.h"
#include "archive/bit_coder.h"
#include "frontend/display_name.h"
#include "wordtransform/transform_decoder.h"

// Every stream here is read and written by the one thread that runs the
// archive; the process has others (table set-up, the second coding thread),
// so the locking forms would take a lock at every byte.

namespace nuvok {

bool extractFile(FileFilter& filter, std::FILE* output, int n, const char* name, ContentHasher* hasher) {
  for (int i = 0; i < n && !filter.coder->truncated(); ++i) {
    const int d = filter.decode();
    // The filter's stream ended before the file: what it lacks is not
    // written out (a header may claim 2 GB for a few bytes of stream).
    if (d < 0) break;
    const int c = d & 255;
    if (hasher) hasher->add(c);
    putc_unlocked(c, output);
    filter.filters.transform.console.progress(i, n);
  }
  if (const char* reason = filter.failure()) {
    std::fprintf(stderr, "nuvok: %s: not extracted, %s\n", shownName(name, stderr).c_str(), reason);
    return false;
  }
  if (filter.coder->truncated()) {
    std::fprintf(stderr, "nuvok: %s: not extracted, the archive is truncated\n", shownName(name, stderr).c_str());
    return false;
  }
  return true;
}

bool compareFile(FileFilter& filter, std::FILE* file, int n, ContentHasher* hasher) {
  bool differs = false;
  for (int i = 0; i < n && !filter.coder->truncated(); ++i) {
    filter.filters.transform.console.progress(i, n);
    const int a = differs ? -1 : getc_unlocked(file);
    const int b = filter.decode();
    if (hasher) hasher->add(b & 255);
    if (a != b && !differs) {
      filter.filters.transform.console.note("differ at %d: file=%d archive=%d\n", i, a, b);
      differs = true;
    }
    if (b < 0) break;  // the filter's stream has ended
  }
  if (differs || filter.coder->truncated()) return false;
  if (getc_unlocked(file) != EOF) {
    filter.filters.transform.console.note("file is longer\n");
    return false;
  }
  return true;
}

void decodeAndDiscard(FileFilter& filter, int n, ContentHasher* hasher) {
  for (int i = 0; i < n && !filter.coder->truncated(); ++i) {
    const int c = filter.decode();
    if (c < 0) break;  // the filter's stream has ended
    if (hasher) hasher->add(c & 255);
    filter.filters.transform.console.progress(i, n);
  }
}

void skipFile(FileFilter& filter, int n, ContentHasher* hasher) {
  decodeAndDiscard(filter, n, hasher);
  filter.filters.transform.console.note("skipped    \n");
}

}  // namespace nuvok
