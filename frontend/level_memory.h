#pragma once
// The memory that each level takes, in the accounting of the statistics
// line (the peak of all model tables and the history buffer), so that a
// limit can be checked before anything is allocated.
#include <cstdint>
#include <string>

namespace nuvok {

// Bytes accounted at `level` (0 to 9), rounded down to whole KiB as the
// statistics line prints them.
int64_t levelMemory(int level);

// "141.1 MiB": bytes in MiB with one decimal.
std::string formatMiB(int64_t bytes);

}  // namespace nuvok
