/*
 * Moves bytes between the stream coder and a descriptor that the caller opened and still has to
 * close. Interrupted calls are repeated; other errors stay in errno.
 */
#include "frontend/stream_descriptors.h"

#include <unistd.h>

#include <cerrno>

namespace nuvok {

long DescriptorSource::read(void* data, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_, data, size);
    // A read may return fewer bytes than asked for, and 0 means the end of the input.
    if (n >= 0 || errno != EINTR) return static_cast<long>(n);
  }
}

bool DescriptorSink::write(const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  // A pipe may take only part of the data, so the rest is offered again until nothing is left.
  while (size > 0) {
    const ssize_t n = ::write(fd_, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace nuvok
