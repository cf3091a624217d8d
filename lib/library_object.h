#pragma once
// What the writer and the reader share: the parameters a caller sets, the
// message of the last failure, and the set-up of a coding context for a run
// inside the library (silent, the built-in dictionary only, its own scratch
// space).
#include <cstdint>
#include <new>
#include <string>

#include "core/platform.h"
#include "archive/coding_context.h"
#include "include/nuvok.h"

namespace nuvok {

inline constexpr int64_t kDefaultScratchMemory = int64_t{64} << 20;

struct LibraryObject {
  int threads = 0;
  uint64_t memoryLimit = 0;
  int64_t scratchMemory = kDefaultScratchMemory;
  std::string temporaryDirectory;
  std::string message;

  // Records a failure and returns its status.
  int fail(int status, std::string text) {
    message = std::move(text);
    return status;
  }
  // Sets one of the shared parameters; NUVOK_ERROR_PARAMETER for another.
  int setShared(nuvok_parameter parameter, int64_t value);
  // NUVOK_ERROR_MEMORY_LIMIT (with the message) when `level` needs more
  // than the limit; NUVOK_OK otherwise.
  int checkMemory(int level);
  // A coding context for a run of the library.
  void configure(CodingContext& context) const;
};

// Runs `body`, turning the engine's fatal errors and failed allocations
// into statuses with messages.
template <class Body>
int guarded(LibraryObject& object, Body body) {
  try {
    return static_cast<int>(body());
  } catch (const RunEnded& ended) {
    return object.fail(NUVOK_ERROR_MEMORY, ended.message ? ended.message : "the run could not go on");
  } catch (const std::bad_alloc&) {
    return object.fail(NUVOK_ERROR_MEMORY, "Out of memory");
  }
}

}  // namespace nuvok
