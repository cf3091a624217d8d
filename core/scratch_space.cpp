#include "core/scratch_space.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace nuvok {

namespace {

std::FILE* streamOn(int fd) {
  if (fd < 0) return nullptr;
  std::FILE* stream = fdopen(fd, "w+b");
  if (!stream) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return stream;
}

}  // namespace

std::FILE* ScratchSpace::open(int64_t expectedBytes) const {
  if (expectedBytes <= memoryBound) {
    if (std::FILE* stream = streamOn(memfd_create("nuvok-scratch", MFD_CLOEXEC))) return stream;
  }
  if (directory.empty()) return std::tmpfile();
  return streamOn(::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
}

std::string ScratchSpace::where() const { return directory.empty() ? std::string(P_tmpdir) : directory; }

}  // namespace nuvok
