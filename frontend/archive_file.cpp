/*
 * Classifies the archive name, opens an existing archive, and builds a new one whose final name
 * appears with the last rename. NewArchive keeps the directory open from create onwards and works
 * relative to it, so the run may change its current directory before commit. The temporary file's
 * name doubles as the state: while it is not empty, there is a file to rename or remove.
 */
#include "frontend/archive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "frontend/input_files.h"
#include "frontend/interrupt_cleanup.h"
#include "frontend/output_directory.h"

namespace nuvok {

namespace {

std::string refusal(mode_t mode) {
  const char* kind = S_ISDIR(mode)    ? "a directory"
                     : S_ISFIFO(mode) ? "a pipe or FIFO"
                     : S_ISCHR(mode)  ? "a terminal or character device"
                     : S_ISBLK(mode)  ? "a block device"
                     : S_ISSOCK(mode) ? "a socket"
                                      : "not a regular file";
  return std::string("it is ") + kind + "; the archive must be a regular file";
}

}  // namespace

ArchiveState probeArchive(const std::string& name, std::string& reason) {
  struct stat st;
  // stat follows links: a link to a regular file counts as Regular, a dangling one as Missing.
  if (stat(name.c_str(), &st) != 0) {
    if (errno == ENOENT) return ArchiveState::Missing;
    reason = std::strerror(errno);
    return ArchiveState::Refused;
  }
  if (!S_ISREG(st.st_mode)) {
    reason = refusal(st.st_mode);
    return ArchiveState::Refused;
  }
  return ArchiveState::Regular;
}

std::FILE* openArchive(const std::string& name, std::string& reason) {
  std::FILE* f = openRegularFile(name, reason);
  // The prefix is 13 bytes long; a reason that does not start with it stays whole.
  if (!f && reason.rfind("cannot open: ", 0) == 0) reason.erase(0, 13);
  return f;
}

NewArchive::~NewArchive() {
  // Must come before the close, since the file is removed relative to directory_. An open stream
  // stays with its holder, who has to close it.
  discard(nullptr);
  if (directory_ >= 0) close(directory_);
}

std::FILE* NewArchive::create(const std::string& name, std::string& reason) {
  const size_t slash = name.rfind('/');
  // "a/b/x" splits into "a/b" and "x", "/x" into "/" and "x", and a plain "x" into "." and "x". A
  // name ending in a slash leaves an empty leaf, refused below.
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
  leaf_ = slash == std::string::npos ? name : name.substr(slash + 1);
  if (leaf_.empty() || leaf_ == "." || leaf_ == "..") {
    reason = "cannot create: not a file name";
    return nullptr;
  }
  if (directory_ >= 0) close(directory_);
  directory_ = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory_ < 0) {
    reason = std::string("cannot create: ") + std::strerror(errno);
    return nullptr;
  }
  removeLeftovers(directory_, slash == std::string::npos ? std::string() : name.substr(0, slash + 1));
  const int fd = temporary_.create(directory_, O_RDWR);
  if (fd < 0) {
    reason = std::string("cannot create a temporary file beside it: ") + std::strerror(errno);
    return nullptr;
  }
  // Registered before the stream is made, so that an interruption from here on finds the file.
  removeOnInterrupt(CleanupSlot::Archive, directory_, temporary_.name().c_str());
  std::FILE* f = fdopen(fd, "w+b");
  if (!f) {
    // Read before close and discard, which can change errno. No stream owns the descriptor yet, so
    // it needs its own close.
    reason = std::strerror(errno);
    close(fd);
    discard(nullptr);
  }
  return f;
}

bool NewArchive::commit(std::FILE* stream, std::string& reason) {
  // Created 0600 like every temporary file; an archive gets the mode a new
  // file gets.
  const bool written = fchmod(fileno(stream), defaultFileMode()) == 0;
  // Saved because fclose can overwrite errno.
  const int writeError = errno;
  // fclose stands first so that the stream is closed even when setting the mode failed. It also
  // writes the last buffered bytes, so a full disk may show only here.
  if (std::fclose(stream) != 0 || !written) {
    reason = std::string("cannot write: ") + std::strerror(written ? errno : writeError);
    discard(nullptr);
    return false;
  }
  if (renameWithoutReplacing(directory_, temporary_.name().c_str(), directory_, leaf_.c_str()) != 0) {
    reason = errno == EEXIST ? "a file or link of that name appeared while the archive was written; not replaced"
                             : std::string("cannot give the archive its name: ") + std::strerror(errno);
    discard(nullptr);
    return false;
  }
  // Done after the rename, so an interruption before it still removes the temporary file.
  keepOnInterrupt(CleanupSlot::Archive);
  temporary_.release();
  return true;
}

// The main flow also passes an archive opened for reading, which has no temporary file: it is
// closed and nothing is removed.
void NewArchive::discard(std::FILE* stream) {
  if (stream) std::fclose(stream);
  if (temporary_.name().empty()) return;
  unlinkat(directory_, temporary_.name().c_str(), 0);
  keepOnInterrupt(CleanupSlot::Archive);
  temporary_.release();
}

}  // namespace nuvok
