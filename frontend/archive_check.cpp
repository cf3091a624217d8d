/*
 * Tests one stored file by decoding it while a hasher takes the bytes, then settles its verdict.
 * The comparison with the record comes before the decoder's own complaints, so wrong bytes give
 * Damaged whatever else went wrong.
 */
#include "frontend/archive_check.h"

#include <cstdio>

#include "archive/bit_coder.h"
#include "frontend/display_name.h"
#include "frontend/file_operations.h"

namespace nuvok {

Unpacked checkFile(FileFilter& filter, const char* name, int size, const FileIntegrity* expected, bool lastFile) {
  ContentHasher hasher;
  decodeAndDiscard(filter, size, &hasher);
  const char* reason = filter.failure();
  if (!reason && filter.coder->truncated()) reason = "the archive is truncated";
  if (!reason && lastFile && !coderOf(filter).endedCleanly())
    reason = kUncleanStreamEnd;
  if (!matchesEntry(hasher, expected)) {
    filter.filters.transform.console.note("damaged\n");
    std::fprintf(stderr, "nuvok: %s: damaged: %s\n", shownName(name, stderr).c_str(),
                 reason ? reason : "its bytes do not match the archive's checksum");
    return Unpacked::Damaged;
  }
  if (reason) {
    filter.filters.transform.console.note("damaged\n");
    std::fprintf(stderr, "nuvok: %s: damaged: %s\n", shownName(name, stderr).c_str(), reason);
    // The bytes matched or there was no entry to match. Failed can let the main flow go on to the
    // next file, which Damaged does not.
    return lastFile ? Unpacked::Damaged : Unpacked::Failed;
  }
  filter.filters.transform.console.note(expected ? "verified\n" : "decoded, not verified (no checksums)\n");
  if (expected && (expected->mode & kChangedWhileArchived))
    std::fprintf(stderr, "nuvok: %s: changed while it was being archived; extraction leaves it out\n",
                 shownName(name, stderr).c_str());
  return Unpacked::Done;
}

}  // namespace nuvok
