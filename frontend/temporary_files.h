#pragma once
// The temporary files a run writes beside their final names (the archive
// being created, a file being extracted, the dictionary being written):
// ".nuvok-XXXXXXXX.part", eight hexadecimal digits, created exclusively and
// never through a link, and held under an exclusive flock(2) lock for as
// long as the run holds the file. The lock dies with its owner, whatever
// ends it (SIGKILL included), so a later run that finds such a file it can
// lock knows that the run which made it is gone: it removes the file and
// says so. A file still locked belongs to a live run and is left alone.
#include <string>

namespace nuvok {

// Whether `name` has the form of such a temporary file.
bool isTemporaryName(const char* name);

// A temporary file created, locked, in the directory `directory` (a
// descriptor, or AT_FDCWD): its descriptor, opened with `accessFlags`
// (O_WRONLY or O_RDWR), its name, and a second descriptor of the same open
// file that keeps the lock until release() (the first may be closed by the
// stream that takes it over). Mode 0600.
class LockedTemporary {
 public:
  LockedTemporary() = default;
  ~LockedTemporary() { release(); }
  LockedTemporary(const LockedTemporary&) = delete;
  LockedTemporary& operator=(const LockedTemporary&) = delete;

  // -1 with errno set on failure; the descriptor otherwise (owned by the
  // caller).
  int create(int directory, int accessFlags);
  const std::string& name() const { return name_; }
  // Drops the lock (after the file was renamed or removed).
  void release();

 private:
  std::string name_;
  int lock_ = -1;
};

// Removes the temporary files in `directory` that no live run holds,
// printing "nuvok: <shown><name>: left by a run that ended early; removed"
// for each (`shown` is the directory as the user names it, "" or ending in
// '/'). Files of other users, links and anything it cannot lock are left.
// Returns how many it removed.
int removeLeftovers(int directory, const std::string& shown);

}  // namespace nuvok
