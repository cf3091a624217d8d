#pragma once
#include <cstdio>

namespace nuvok {

// Whether the progress field is printed: the main flow sets this when
// standard output is a terminal, so that logs and pipes get no backspaces.
inline bool progressShown = false;

// Progress field: at byte indices above 0 that are multiples of 16384, print
// the index right-aligned in 10 columns, a blank, and 11 backspaces.
inline void printProgress(int i) {
  if (progressShown && i > 0 && (i & 0x3FFF) == 0) {
    std::printf("%10d \b\b\b\b\b\b\b\b\b\b\b", i);
    std::fflush(stdout);
  }
}

}  // namespace nuvok
