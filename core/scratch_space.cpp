/*
 * Opens unnamed scratch streams, in memory for small expected sizes, and on disk otherwise or when
 * the memory stream fails.
 */
#include "core/scratch_space.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "core/platform.h"

namespace nuvok {

std::FILE* ScratchSpace::open(int64_t expectedBytes) const {
  if (expectedBytes <= memoryBound) {
    if (std::FILE* stream = streamOnDescriptor(memfd_create("nuvok-scratch", MFD_CLOEXEC), "w+b")) return stream;
  }
  if (directory.empty()) return std::tmpfile();
  // O_TMPFILE takes the directory itself as path; the file disappears with its last descriptor.
  return streamOnDescriptor(::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600), "w+b");
}

std::string ScratchSpace::where() const { return directory.empty() ? std::string(P_tmpdir) : directory; }

}  // namespace nuvok
