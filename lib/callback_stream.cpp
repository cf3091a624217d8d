/*
 * Puts a caller's callbacks behind FILE streams through fopencookie, and supplies two positioned
 * readers, over a descriptor and over a memory block. The cookie is the caller's own WriteTarget
 * or ReadSource, so the count, the position and the failure flags can be read there when the
 * stream itself reports only a plain error. A 64 KiB buffer sits in between, so written bytes may
 * reach the callback, the count and the hasher only at a flush or at the close.
 */
#include "lib/callback_stream.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nuvok {

namespace {

ssize_t writeToTarget(void* cookie, const char* data, size_t size) {
  WriteTarget& target = *static_cast<WriteTarget*>(cookie);
  // A failure sticks: after one refused write the callback is not called again, so the sink gets
  // no bytes that follow a gap.
  if (target.failed || target.write(target.opaque, data, size) != 0) {
    target.failed = true;
    errno = EIO;
    return -1;
  }
  target.written += size;
  if (target.hashing) target.hashing->add(data, size);
  return static_cast<ssize_t>(size);
}

ssize_t readFromSource(void* cookie, char* data, size_t size) {
  ReadSource& source = *static_cast<ReadSource*>(cookie);
  if (source.position >= source.size) return 0;
  // The check above keeps this subtraction from wrapping. With size 100 and position 90, a request
  // for 64 bytes becomes 10.
  if (size > source.size - source.position) size = static_cast<size_t>(source.size - source.position);
  const long got = source.read(source.opaque, source.position, data, size);
  if (got < 0 || static_cast<size_t>(got) > size) {
    source.failed = true;
    errno = EIO;
    return -1;
  }
  // The stream takes zero bytes for a normal end, so this flag alone tells a source that ran out
  // early.
  if (got == 0) {
    source.short_ = true;
    return 0;
  }
  source.position += static_cast<uint64_t>(got);
  return got;
}

int seekSource(void* cookie, off64_t* offset, int whence) {
  ReadSource& source = *static_cast<ReadSource*>(cookie);
  int64_t base = 0;
  // SEEK_SET keeps the base at 0. A target past the end is accepted, and the next read there
  // returns 0.
  if (whence == SEEK_CUR) base = static_cast<int64_t>(source.position);
  if (whence == SEEK_END) base = static_cast<int64_t>(source.size);
  const int64_t target = base + *offset;
  if (target < 0) {
    errno = EINVAL;
    return -1;
  }
  source.position = static_cast<uint64_t>(target);
  *offset = target;
  return 0;
}

}  // namespace

std::FILE* openWriteStream(WriteTarget& target) {
  cookie_io_functions_t functions{};
  functions.write = writeToTarget;
  std::FILE* stream = fopencookie(&target, "wb", functions);
  if (stream) std::setvbuf(stream, nullptr, _IOFBF, 1 << 16);
  return stream;
}

std::FILE* openReadStream(ReadSource& source) {
  cookie_io_functions_t functions{};
  functions.read = readFromSource;
  functions.seek = seekSource;
  std::FILE* stream = fopencookie(&source, "rb", functions);
  if (stream) std::setvbuf(stream, nullptr, _IOFBF, 1 << 16);
  return stream;
}

long readDescriptorAt(void* fd, uint64_t offset, void* data, size_t size) {
  // The descriptor is carried in the pointer value itself; nothing is dereferenced.
  const int descriptor = static_cast<int>(reinterpret_cast<intptr_t>(fd));
  size_t done = 0;
  while (done < size) {
    const ssize_t got =
        pread(descriptor, static_cast<char*>(data) + done, size - done, static_cast<off_t>(offset + done));
    // A signal before any data is no failure, so the same range is asked for again. Partial reads
    // continue from done, so a result below size means the end of the file.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<long>(done);
}

long readMemoryAt(void* block, uint64_t offset, void* data, size_t size) {
  const MemoryBlock& memory = *static_cast<const MemoryBlock*>(block);
  if (offset >= memory.size) return 0;
  if (size > memory.size - offset) size = static_cast<size_t>(memory.size - offset);
  std::memcpy(data, memory.bytes + offset, size);
  return static_cast<long>(size);
}

}  // namespace nuvok
