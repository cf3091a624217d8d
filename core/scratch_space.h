#pragma once
// Where a run keeps its temporary streams (a file's transformed form while
// it is checked, the word transform's copy of a stored stream): in memory
// when the stream is expected to stay within a bound, otherwise in an
// unnamed temporary file. Nothing of it ever has a name on disk.
#include <cstdint>
#include <cstdio>
#include <string>

namespace nuvok {

class ScratchSpace {
 public:
  // Streams expected to stay within this many bytes are kept in memory; 0
  // keeps every stream on disk.
  int64_t memoryBound = 0;
  // The directory of the temporary files; empty: the system's temporary
  // directory.
  std::string directory;

  // A new empty stream open for reading and writing, for about
  // `expectedBytes` bytes (it may grow past them); null with errno set when
  // none can be had. Closing it releases it.
  std::FILE* open(int64_t expectedBytes) const;
  // Where the streams on disk go, for messages.
  std::string where() const;
};

}  // namespace nuvok
