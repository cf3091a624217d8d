/*
 * Checks and stores the shared parameters, tests a level against the memory limit, and carries the
 * scratch settings into a coding context. A refused value leaves the earlier one in place and goes
 * through fail, which keeps the message. checkMemory and configure work from the values held when
 * they are called, so parameters have to be set before them.
 */
#include "lib/library_object.h"

#include "core/level_parameters.h"

namespace nuvok {

int LibraryObject::setShared(nuvok_parameter parameter, int64_t value) {
  switch (parameter) {
    case NUVOK_PARAM_THREADS:
      if (value < 0 || value > 64) return fail(NUVOK_ERROR_PARAMETER, "threads must be 0 to 64");
      threads = static_cast<int>(value);
      return NUVOK_OK;
    case NUVOK_PARAM_MEMORY_LIMIT:
      if (value < 0) return fail(NUVOK_ERROR_PARAMETER, "the memory limit cannot be negative");
      memoryLimit = static_cast<uint64_t>(value);
      return NUVOK_OK;
    case NUVOK_PARAM_SCRATCH_MEMORY:
      if (value < 0) return fail(NUVOK_ERROR_PARAMETER, "the scratch memory cannot be negative");
      scratchMemory = value;
      return NUVOK_OK;
    default:
      return fail(NUVOK_ERROR_PARAMETER, "unknown parameter");
  }
}

int LibraryObject::checkMemory(int level) {
  const int64_t needed = levelMemory(level);
  // A limit of 0 means no limit, and a level that needs exactly the limit still passes.
  if (memoryLimit == 0 || static_cast<uint64_t>(needed) <= memoryLimit) return NUVOK_OK;
  return fail(NUVOK_ERROR_MEMORY_LIMIT, "level " + std::to_string(level) + " needs " + formatMiB(needed) +
                                            " of memory, more than the limit of " +
                                            formatMiB(static_cast<int64_t>(memoryLimit)));
}

void LibraryObject::configure(CodingContext& context) const {
  context.transform.console.silent = true;
  context.transform.wordDictionary.builtinOnly = true;
  context.filters.scratch.memoryBound = scratchMemory;
  context.filters.scratch.directory = temporaryDirectory;
}

}  // namespace nuvok
