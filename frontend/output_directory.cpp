/*
 * Creates extracted files below the starting directory, resolving symbolic links itself.
 * OutputDirectory::openParent splits a path and has walk open its directories one by one, each
 * relative to the last. The resulting descriptor goes to PendingFile::create and must stay open
 * until commit or discard. The content is written to a temporary file through its stream,
 * finishWriting flushes it, and commit sets mode and time and gives the file its final name.
 */
#include "frontend/output_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "archive/archive_container.h"
#include "frontend/display_name.h"
#include "frontend/interrupt_cleanup.h"
#include "frontend/temporary_files.h"

namespace nuvok {

namespace {

// Links inside the tree may lead to further links; this many are followed.
constexpr int kMaxLinkDepth = 8;

// Empty parts and "." are dropped, so a//./b/ gives a and b. A ".." is kept and would be opened as
// the parent directory, so paths must be checked for it beforehand, as walk does for link targets.
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    const std::string part = path.substr(at, slash - at);
    if (!part.empty() && part != ".") parts.push_back(part);
    at = slash + 1;
  }
  return parts;
}

// Opens the directory `parts` names below `base` (which stays open); -1
// after printing why, naming `path` and the failing component.
int walk(int base, const std::vector<std::string>& parts, bool create, int depth, const std::string& path,
         const std::string& shown) {
  // A copy, so that the loop can close each directory it leaves without closing the caller's base.
  int fd = dup(base);
  if (fd < 0) {
    std::fprintf(stderr, "nuvok: %s: not extracted: %s\n", shownName(path, stderr).c_str(), std::strerror(errno));
    return -1;
  }
  std::string walked = shown;
  for (const std::string& part : parts) {
    walked += walked.empty() ? part : "/" + part;
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int next = openat(fd, part.c_str(), flags);
    if (next < 0 && errno == ENOENT && create) {
      // EEXIST is no failure: the name was made in the meantime, and the openat below finds out
      // whether it is a directory.
      if (mkdirat(fd, part.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "nuvok: %s: not extracted: cannot create directory %s: %s\n",
                     shownName(path, stderr).c_str(), shownName(walked, stderr).c_str(), std::strerror(errno));
        close(fd);
        return -1;
      }
      next = openat(fd, part.c_str(), flags);
    }
    if (next < 0 && (errno == ELOOP || errno == ENOTDIR) && entryKind(fd, part) == EntryKind::Link) {
      std::vector<char> target(4096);
      const ssize_t n = readlinkat(fd, part.c_str(), target.data(), target.size());
      const std::string link = n > 0 ? std::string(target.data(), static_cast<size_t>(n)) : std::string();
      const std::vector<std::string> inner = components(link);
      // A target that fills the buffer may have been cut, so it is refused too. The depth limit
      // also ends links that point to themselves.
      if (n <= 0 || static_cast<size_t>(n) >= target.size() || link[0] == '/' || hasDotDotComponent(link.c_str()) ||
          depth >= kMaxLinkDepth) {
        std::fprintf(stderr, "nuvok: %s: not extracted: %s is a link that leads outside the current directory\n",
                     shownName(path, stderr).c_str(), shownName(walked, stderr).c_str());
        close(fd);
        return -1;
      }
      // The target is relative to the directory holding the link, hence fd as the base: a/b
      // linking to c leads to a/c. Directories missing in the target are not created.
      next = walk(fd, inner, false, depth + 1, path, walked);
      if (next < 0) {
        close(fd);
        return -1;
      }
    } else if (next < 0) {
      if (errno == ENOTDIR || errno == ELOOP)
        std::fprintf(stderr, "nuvok: %s: not extracted: %s is not a directory\n", shownName(path, stderr).c_str(),
                     shownName(walked, stderr).c_str());
      else
        std::fprintf(stderr, "nuvok: %s: not extracted: %s: %s\n", shownName(path, stderr).c_str(),
                     shownName(walked, stderr).c_str(), std::strerror(errno));
      close(fd);
      return -1;
    }
    close(fd);
    fd = next;
  }
  return fd;
}

}  // namespace

OutputDirectory::OutputDirectory() : root_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

OutputDirectory::~OutputDirectory() {
  if (root_ >= 0) close(root_);
}

// For a/b.txt this opens a and sets leaf to b.txt; for dir/ it opens dir itself and sets leaf to a
// single dot.
int OutputDirectory::openParent(const std::string& path, std::string& leaf, bool create) const {
  std::vector<std::string> parts = components(path);
  const size_t lastSlash = path.rfind('/');
  const std::string last = lastSlash == std::string::npos ? path : path.substr(lastSlash + 1);
  if (last.empty() || last == "." || parts.empty()) {
    // The name is a directory itself ("dir/", "a/.", "."): its parent is
    // the directory it names.
    leaf = ".";
  } else {
    leaf = parts.back();
    parts.pop_back();
  }
  const int parent = walk(root_, parts, create, 0, path, std::string());
  if (parent >= 0 && create) clearLeftovers(parent, parts);
  return parent;
}

void OutputDirectory::clearLeftovers(int parent, const std::vector<std::string>& parts) const {
  struct stat st;
  // Device and inode identify a directory however it was reached, through a link too. When the
  // pair is already in the set, the sweep is skipped.
  if (fstat(parent, &st) != 0 || !swept_.insert({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}).second)
    return;
  std::string shown;
  for (const std::string& part : parts) shown += part + "/";
  removeLeftovers(parent, shown);
}

int renameWithoutReplacing(int fromDirectory, const char* from, int toDirectory, const char* to) {
  if (renameat2(fromDirectory, from, toDirectory, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // The file system cannot rename without replacing: a link fails the same
  // way when the name exists.
  if (linkat(fromDirectory, from, toDirectory, to, 0) != 0) return -1;
  unlinkat(fromDirectory, from, 0);
  return 0;
}

mode_t defaultFileMode() {
  static const mode_t mode = [] {
    // umask reports the old mask only while setting a new one, so the old one is put back at once.
    // The static keeps this to one time. A mask of 022 gives 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

EntryKind entryKind(int parent, const std::string& leaf) {
  struct stat st;
  if (fstatat(parent, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? EntryKind::Missing : EntryKind::Unknown;
  if (S_ISREG(st.st_mode)) return EntryKind::Regular;
  if (S_ISLNK(st.st_mode)) return EntryKind::Link;
  if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
  return EntryKind::Other;
}

bool PendingFile::create(int parent, const std::string& leaf, const std::string& path) {
  // Must come before parent_ changes, since an earlier temporary file is unlinked relative to its
  // own parent.
  discard();
  parent_ = parent;
  leaf_ = leaf;
  path_ = path;
  fd_ = temporary_.create(parent_, O_WRONLY);
  if (fd_ < 0) {
    std::fprintf(stderr, "nuvok: %s: cannot create a temporary file beside it: %s\n", shownName(path, stderr).c_str(),
                 std::strerror(errno));
    return false;
  }
  removeOnInterrupt(CleanupSlot::Extracted, parent_, temporary_.name().c_str());
  // Once this succeeds the stream owns the descriptor, and fclose closes both.
  stream_ = fdopen(fd_, "wb");
  if (stream_) return true;
  std::fprintf(stderr, "nuvok: %s: cannot write: %s\n", shownName(temporaryPath(), stderr).c_str(),
               std::strerror(errno));
  discard();
  return false;
}

std::string PendingFile::temporaryPath() const {
  const size_t slash = path_.rfind('/');
  return (slash == std::string::npos ? std::string() : path_.substr(0, slash + 1)) + temporary_.name();
}

bool PendingFile::finishWriting() {
  // ferror also catches a write that failed earlier, when errno may no longer say why; EIO stands
  // in if it is 0. The stream stays open, because commit still needs fd_.
  if (std::fflush(stream_) == 0 && !std::ferror(stream_)) return true;
  const int error = errno;
  std::fprintf(stderr, "nuvok: %s: write error: %s\n", shownName(temporaryPath(), stderr).c_str(),
               std::strerror(error ? error : EIO));
  discard();
  return false;
}

// finishWriting must have succeeded first: bytes still buffered would reach the file in fclose,
// after futimens, and change the modification time again.
bool PendingFile::commit(const FileIntegrity* meta, mode_t defaultMode) {
  const mode_t mode = meta ? static_cast<mode_t>(meta->mode & 0777u) : defaultMode;
  bool ok = fchmod(fd_, mode) == 0;
  if (ok && meta) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_NOW;
    times[1].tv_sec = static_cast<time_t>(meta->mtimeNs / 1000000000);
    times[1].tv_nsec = static_cast<long>(meta->mtimeNs % 1000000000);
    // Division rounds towards zero, but tv_nsec must not be negative: -1500000000 gives -1 s and
    // -500000000 ns, which becomes -2 s and 500000000 ns.
    if (times[1].tv_nsec < 0) {
      times[1].tv_nsec += 1000000000;
      times[1].tv_sec -= 1;
    }
    ok = futimens(fd_, times) == 0;
  }
  if (!ok) {
    std::fprintf(stderr, "nuvok: %s: cannot set its mode or time: %s\n", shownName(path_, stderr).c_str(),
                 std::strerror(errno));
    discard();
    return false;
  }
  if (std::fclose(stream_) != 0) {
    // Even a failed fclose gives up the stream, so both members are cleared to keep discard from
    // closing them again.
    stream_ = nullptr;
    fd_ = -1;
    std::fprintf(stderr, "nuvok: %s: write error: %s\n", shownName(temporaryPath(), stderr).c_str(),
                 std::strerror(errno));
    discard();
    return false;
  }
  stream_ = nullptr;
  fd_ = -1;
  // The lock is still held here (by its own descriptor), so no other run
  // takes the closed file for a leftover before it has its name.
  if (renameWithoutReplacing(parent_, temporary_.name().c_str(), parent_, leaf_.c_str()) != 0) {
    if (errno == EEXIST)
      std::fprintf(stderr, "nuvok: %s: appeared while it was being extracted; not replaced\n",
                   shownName(path_, stderr).c_str());
    else
      std::fprintf(stderr, "nuvok: %s: cannot give the extracted file its name: %s\n", shownName(path_, stderr).c_str(),
                   std::strerror(errno));
    discard();
    return false;
  }
  keepOnInterrupt(CleanupSlot::Extracted);
  temporary_.release();
  return true;
}

void PendingFile::discard() {
  if (stream_) std::fclose(stream_);
  else if (fd_ >= 0) close(fd_);
  stream_ = nullptr;
  fd_ = -1;
  if (!temporary_.name().empty()) {
    // Unlinked before the slot is cleared and the lock released, so an interrupt in between still
    // finds the name registered.
    unlinkat(parent_, temporary_.name().c_str(), 0);
    keepOnInterrupt(CleanupSlot::Extracted);
    temporary_.release();
  }
}

}  // namespace nuvok
