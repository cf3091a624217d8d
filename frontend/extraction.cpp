#include "frontend/extraction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/platform.h"
#include "archive/archive_container.h"
#include "archive/bit_coder.h"
#include "frontend/display_name.h"
#include "frontend/file_operations.h"
#include "wordtransform/transform_decoder.h"

namespace nuvok {

static const char* unsafeNameReason(const char* storedName) {
  if (!*storedName) return "the name is empty";
  if (hasDotDotComponent(storedName)) return "the name has a \"..\" component";
  const char* p = storedName;
  while (*p == '/') ++p;
  return *p ? nullptr : "the name is only a slash";
}

const char* extractionPath(const char* storedName, bool* stripped) {
  *stripped = false;
  if (!*storedName || hasDotDotComponent(storedName)) return nullptr;
  const char* path = storedName;
  while (*path == '/') {
    ++path;
    *stripped = true;
  }
  return *path ? path : nullptr;
}

namespace {

// Decoding a file checked against the record's entry for it, if there is one.
class CheckedDecode {
 public:
  CheckedDecode(const FileFilter& filter, const FileIntegrity* expected, bool lastFile)
      : filter_(filter), expected_(expected), lastFile_(lastFile) {}
  ContentHasher* hasher() { return &hasher_; }
  // The decoded bytes agree with the record (always, without one), and the
  // last file ends the coded stream exactly where the archive's does.
  bool matches() { return hashMatches() && endsCleanly(); }
  // The filter could not write its temporary file: the local disk's fault
  // (already reported), not the archive's. (Compared by content: the same
  // constant may have a different address in each translation unit.)
  bool spoolFailed() const {
    const char* reason = filter_.failure();
    return reason && std::strcmp(reason, kSpoolWriteFailed) == 0;
  }
  // Reports a mismatch; the file is damaged. Unless the filter could not
  // write its temporary file: the run then stops as after any write error.
  Unpacked damaged(const char* path) {
    if (spoolFailed()) return Unpacked::WriteFailed;
    filter_.filters.transform.console.note("damaged\n");
    if (!hashMatches())
      std::fprintf(stderr, "nuvok: %s: damaged: its bytes do not match the archive's checksum; not extracted\n",
                   shownName(path, stderr).c_str());
    else
      std::fprintf(stderr, "nuvok: %s: damaged: %s; not extracted\n", shownName(path, stderr).c_str(),
                   kUncleanStreamEnd);
    return Unpacked::Damaged;
  }
  // A file that was reported and not extracted: damaged if it did not even
  // decode to its recorded bytes.
  Unpacked failed(const char* path) {
    if (spoolFailed()) return Unpacked::WriteFailed;
    return matches() ? Unpacked::Failed : damaged(path);
  }

 private:
  bool hashMatches() { return matchesEntry(hasher_, expected_); }
  bool endsCleanly() const { return !lastFile_ || coderOf(filter_).endedCleanly(); }

  const FileFilter& filter_;
  const FileIntegrity* expected_;
  bool lastFile_;
  ContentHasher hasher_;
};

const char* uncomparableReason(EntryKind kind) {
  switch (kind) {
    case EntryKind::Link: return "is a symbolic link; neither followed nor compared";
    case EntryKind::Directory: return "is a directory; cannot be compared";
    case EntryKind::Other: return "is not a regular file; cannot be compared";
    default: return "cannot be examined";
  }
}

Unpacked compareExisting(int parent, const std::string& leaf, const char* path, FileFilter& filter, int size,
                         CheckedDecode& check) {
  // O_NONBLOCK: should the name have become a FIFO meanwhile, opening it
  // does not wait for a writer.
  const int fd = openat(parent, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) close(fd);
    std::fprintf(stderr, "nuvok: %s: exists but cannot be read; not compared, not overwritten\n",
                 shownName(path, stderr).c_str());
    skipFile(filter, size, check.hasher());
    return check.failed(path);
  }
  std::FILE* existing = fdopen(fd, "rb");
  if (!existing) {
    close(fd);
    std::fprintf(stderr, "nuvok: %s: %s\n", shownName(path, stderr).c_str(), std::strerror(errno));
    skipFile(filter, size, check.hasher());
    return check.failed(path);
  }
  const bool same = compareFile(filter, existing, size, check.hasher());
  std::fclose(existing);
  if (!check.matches()) return check.damaged(path);
  if (!same && filter.coder->truncated()) {
    filter.filters.transform.console.note("failed\n");
    std::fprintf(stderr, "nuvok: %s: not compared, the archive is truncated\n", shownName(path, stderr).c_str());
  }
  if (!same) return Unpacked::Failed;
  filter.filters.transform.console.note("identical  \n");
  return Unpacked::Done;
}

Unpacked extractNew(int parent, const std::string& leaf, const char* path, FileFilter& filter, int size,
                    CheckedDecode& check, const FileIntegrity* expected) {
  PendingFile pending;
  if (!pending.create(parent, leaf, path)) {
    skipFile(filter, size, check.hasher());
    return check.failed(path);
  }
  const bool decoded = extractFile(filter, pending.stream(), size, path, check.hasher());
  if (!pending.finishWriting()) return Unpacked::WriteFailed;
  if (!decoded) {
    pending.discard();
    const Unpacked result = check.failed(path);
    if (result == Unpacked::Failed) filter.filters.transform.console.note("failed\n");
    return result;
  }
  if (!check.matches()) {
    pending.discard();
    return check.damaged(path);
  }
  if (!pending.commit(expected, defaultFileMode())) return Unpacked::Failed;
  filter.filters.transform.console.note("extracted  \n");
  return Unpacked::Done;
}

}  // namespace

Unpacked unpackFile(const OutputDirectory& output, FileFilter& filter, const char* storedName, int size,
                    const FileIntegrity* expected, bool lastFile) {
  CheckedDecode check(filter, expected, lastFile);
  if (expected && (expected->mode & kChangedWhileArchived)) {
    // Checked like any file, so that the files after it can be trusted,
    // but never given the name.
    std::fprintf(stderr, "nuvok: %s: changed while it was being archived; its stored bytes are not extracted\n",
                 shownName(storedName, stderr).c_str());
    skipFile(filter, size, check.hasher());
    return check.failed(storedName);
  }
  bool stripped = false;
  const char* path = extractionPath(storedName, &stripped);
  if (!path) {
    std::fprintf(stderr, "nuvok: \"%s\": unsafe stored name, not extracted: %s\n",
                 shownName(storedName, stderr).c_str(), unsafeNameReason(storedName));
    skipFile(filter, size, check.hasher());
    return check.failed(storedName);
  }
  if (stripped)
    std::fprintf(stderr, "nuvok: removing leading '/' from \"%s\"\n", shownName(storedName, stderr).c_str());

  std::string leaf;
  const int parent = output.openParent(path, leaf, true);
  if (parent < 0) {
    skipFile(filter, size, check.hasher());
    return check.failed(path);
  }
  Unpacked result;
  const EntryKind kind = entryKind(parent, leaf);
  if (kind == EntryKind::Regular) {
    result = compareExisting(parent, leaf, path, filter, size, check);
  } else if (kind == EntryKind::Missing) {
    result = extractNew(parent, leaf, path, filter, size, check, expected);
  } else {
    std::fprintf(stderr, "nuvok: %s: %s\n", shownName(path, stderr).c_str(), uncomparableReason(kind));
    skipFile(filter, size, check.hasher());
    result = check.failed(path);
  }
  close(parent);
  return result;
}

}  // namespace nuvok
