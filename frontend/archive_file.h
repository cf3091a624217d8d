#pragma once
// Opening the archive named on the command line. It must be a regular file,
// or not exist yet: a pipe, terminal, FIFO or device is refused before it
// is read or written.
#include <cstdio>
#include <string>

#include "frontend/temporary_files.h"

namespace nuvok {

enum class ArchiveState {
  Missing,  // no such name: it can be created
  Regular,  // an existing regular file
  Refused,  // anything else; `reason` says what
};

// What the name stands for now, without opening it.
ArchiveState probeArchive(const std::string& name, std::string& reason);

// Opens an existing archive for reading (never waiting on a FIFO put there
// since the probe); null with `reason` on failure.
std::FILE* openArchive(const std::string& name, std::string& reason);

// A new archive, written under a locked temporary name in the directory
// of its final name (see temporary_files.h) and given that name only when
// it is complete, with a rename that never replaces anything. Until then
// nothing, partial or not, is under the final name: a run that fails or is
// interrupted removes the temporary file, one that is killed leaves it to
// the next run in that directory to remove.
class NewArchive {
 public:
  NewArchive() = default;
  ~NewArchive();
  NewArchive(const NewArchive&) = delete;
  NewArchive& operator=(const NewArchive&) = delete;

  // Removes leftovers of dead runs in the archive's directory, then creates
  // the temporary file for reading and writing and registers it for removal
  // on an interruption. Null with `reason` on failure.
  std::FILE* create(const std::string& name, std::string& reason);
  // Closes `stream` (the one create returned) and renames the file to its
  // final name. False with `reason` when the close fails or the name has
  // been taken meanwhile; the temporary file is then removed.
  bool commit(std::FILE* stream, std::string& reason);
  // Closes `stream` when given and removes the temporary file, if any.
  void discard(std::FILE* stream);
  bool pending() const { return !temporary_.name().empty(); }

 private:
  int directory_ = -1;
  std::string leaf_;
  LockedTemporary temporary_;
};

}  // namespace nuvok
