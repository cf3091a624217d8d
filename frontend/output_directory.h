#pragma once
// Where extracted files are written: below the directory the run was
// started in (after any change of directory), and nowhere else, whatever
// happens to the tree meanwhile.
//
// The root is a directory descriptor of "." taken once. Every path is
// walked one component at a time from it: each parent is opened with
// O_NOFOLLOW | O_DIRECTORY relative to the one before (missing ones are made
// with mkdirat), and the file itself is created relative to its parent's
// descriptor. A symbolic link met on the way is not followed by the system:
// its target is read and walked the same way when it is relative and has no
// ".." component (a link inside the tree), and refused otherwise. Swapping a
// directory for a link at any moment therefore cannot redirect a write.
//
// A file is decoded into a locked temporary file created exclusively beside
// its name (see temporary_files.h), and renamed to it only once it has
// checked out; the rename never replaces anything (RENAME_NOREPLACE, or
// link then unlink).
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "archive/integrity_record.h"
#include "frontend/temporary_files.h"

namespace nuvok {

class OutputDirectory {
 public:
  // Opens "." as the root; ok() tells whether that worked.
  OutputDirectory();
  ~OutputDirectory();
  OutputDirectory(const OutputDirectory&) = delete;
  OutputDirectory& operator=(const OutputDirectory&) = delete;
  bool ok() const { return root_ >= 0; }

  // A descriptor of the directory that holds `path` (relative, without ".."
  // components), creating missing directories when `create` is set; `leaf`
  // receives the last component ("" when the path ends in a slash). Returns
  // -1 after printing why not, naming `path`; the caller closes the result.
  // When creating, the first time a directory is met its leftovers of runs
  // that ended early are removed (see temporary_files.h).
  int openParent(const std::string& path, std::string& leaf, bool create) const;

 private:
  void clearLeftovers(int parent, const std::vector<std::string>& parts) const;

  int root_;
  mutable std::set<std::pair<uint64_t, uint64_t>> swept_;  // device and inode of the directories cleared
};

// Renames `from` to `to` (each relative to its directory descriptor) only
// if `to` does not exist: RENAME_NOREPLACE, or where the file system cannot
// do that, a hard link and then the removal of `from`. 0, or -1 with errno
// set (EEXIST when `to` exists).
int renameWithoutReplacing(int fromDirectory, const char* from, int toDirectory, const char* to);

// The mode a new file gets when nothing says otherwise: 0666 less the
// umask.
mode_t defaultFileMode();

// What a name in a parent directory is, looked at without following links.
enum class EntryKind { Missing, Regular, Link, Directory, Other, Unknown };
EntryKind entryKind(int parent, const std::string& leaf);

// A file being extracted into a temporary file beside its final name.
class PendingFile {
 public:
  PendingFile() = default;
  ~PendingFile() { discard(); }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Creates the temporary file in `parent` (which stays owned by the
  // caller and open until commit or discard). `path` names the final file
  // in messages. False after printing why.
  bool create(int parent, const std::string& leaf, const std::string& path);
  std::FILE* stream() const { return stream_; }
  // The temporary file's path, for messages.
  std::string temporaryPath() const;

  // Flushes and closes the stream after the bytes have been written. False
  // after printing the path and the system's reason.
  bool finishWriting();
  // Applies the permission bits (the low 9 of `meta->mode`) and the
  // modification time when `meta` is given, `defaultMode` otherwise, then
  // renames the file to its name without replacing anything. False after
  // printing why (the temporary file is then removed).
  bool commit(const FileIntegrity* meta, mode_t defaultMode);
  // Removes the temporary file, if one is left.
  void discard();

 private:
  int parent_ = -1;
  int fd_ = -1;
  std::FILE* stream_ = nullptr;
  std::string leaf_;
  LockedTemporary temporary_;
  std::string path_;
};

}  // namespace nuvok
