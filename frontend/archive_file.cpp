/*
 * Decides from the file's type whether the archive name can be used, then opens or creates it.
 * probeArchive comes first and selects between unpacking and creating, but the name can change
 * after it, so createArchive makes its own check in the same call that creates the file.
 */
#include "frontend/archive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "frontend/input_files.h"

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
  // stat follows links: a link to a regular file is Regular, and a dangling link is Missing, which
  // O_EXCL then refuses in createArchive.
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
  // 13 is the length of the prefix "cannot open: ".
  if (!f && reason.rfind("cannot open: ", 0) == 0) reason.erase(0, 13);
  return f;
}

std::FILE* createArchive(const std::string& name, std::string& reason) {
  const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    reason = errno == EEXIST ? "cannot create: a file or link of that name exists" : std::strerror(errno);
    return nullptr;
  }
  // On success the stream owns the descriptor and fclose closes it; on failure it must be closed
  // here.
  std::FILE* f = fdopen(fd, "w+b");
  if (!f) {
    reason = std::strerror(errno);
    close(fd);
  }
  return f;
}

}  // namespace nuvok
