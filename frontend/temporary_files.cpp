#include "frontend/temporary_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "frontend/display_name.h"

namespace nuvok {

namespace {

constexpr const char kPrefix[] = ".nuvok-";
constexpr size_t kPrefixLength = sizeof kPrefix - 1;
constexpr const char kSuffix[] = ".part";
constexpr size_t kSuffixLength = sizeof kSuffix - 1;
constexpr size_t kDigits = 8;

std::string candidateName() {
  static unsigned counter = 0;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const unsigned long mix = static_cast<unsigned long>(now.tv_nsec) * 2654435761ul ^
                            static_cast<unsigned long>(getpid()) << 16 ^ ++counter;
  char name[32];
  std::snprintf(name, sizeof name, "%s%08lx%s", kPrefix, mix & 0xFFFFFFFFul, kSuffix);
  return name;
}

}  // namespace

bool isTemporaryName(const char* name) {
  const size_t length = std::strlen(name);
  if (length != kPrefixLength + kDigits + kSuffixLength) return false;
  if (std::memcmp(name, kPrefix, kPrefixLength) != 0) return false;
  if (std::memcmp(name + kPrefixLength + kDigits, kSuffix, kSuffixLength) != 0) return false;
  for (size_t i = kPrefixLength; i < kPrefixLength + kDigits; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

int LockedTemporary::create(int directory, int accessFlags) {
  release();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = candidateName();
    const int fd = openat(directory, name.c_str(), accessFlags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    // Between the creation and the lock another run may have taken the file
    // for a leftover: it holds the lock while it removes the file, so
    // waiting for the lock (an instant) and then finding no link to the file
    // tells. A file system without locks lets neither side lock, and a
    // sweeping run removes only what it could lock.
    const bool locked = flock(fd, LOCK_EX) == 0;
    struct stat st;
    if (locked && fstat(fd, &st) == 0 && st.st_nlink == 0) {
      close(fd);
      continue;
    }
    lock_ = locked ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    name_ = name;
    return fd;
  }
  errno = EEXIST;
  return -1;
}

void LockedTemporary::release() {
  if (lock_ >= 0) close(lock_);
  lock_ = -1;
  name_.clear();
}

int removeLeftovers(int directory, const std::string& shown) {
  const int listing = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return 0;
  DIR* dir = fdopendir(listing);
  if (!dir) {
    close(listing);
    return 0;
  }
  std::vector<std::string> candidates;
  while (const dirent* e = readdir(dir))
    if (isTemporaryName(e->d_name)) candidates.emplace_back(e->d_name);
  closedir(dir);

  int removed = 0;
  const uid_t self = geteuid();
  for (const std::string& name : candidates) {
    const int fd = openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held, named;
    // Only a regular file of this user that no run holds, and only while
    // the name still leads to the file locked.
    const bool stale = fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == self &&
                       flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                       fstatat(directory, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                       named.st_dev == held.st_dev && named.st_ino == held.st_ino;
    if (stale && unlinkat(directory, name.c_str(), 0) == 0) {
      std::fprintf(stderr, "nuvok: %s: left by a run that ended early; removed\n",
                   shownName(shown + name, stderr).c_str());
      ++removed;
    }
    close(fd);
  }
  return removed;
}

}  // namespace nuvok
