#pragma once
// Where a run's notes and progress go. The program prints them (notes of
// the word transform and the filters on standard output, as they have
// always gone); a run inside the library keeps them to itself. Each run has
// its own, in its transform state, so that nothing here is process-wide.
#include <cstdarg>
#include <cstdio>

namespace nuvok {

class Console {
 public:
  // Nothing is printed: the library's runs.
  bool silent = false;
  // The progress field is printed: the program sets this when standard
  // output is a terminal, so that logs and pipes get no backspaces.
  bool progressShown = false;

  // A note on standard output (printf's format).
  [[gnu::format(printf, 2, 3)]] void note(const char* format, ...) const {
    if (silent) return;
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
  }
  // An error message on standard error (printf's format).
  [[gnu::format(printf, 2, 3)]] void error(const char* format, ...) const {
    if (silent) return;
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
  }
  // Progress field: at byte indices above 0 that are multiples of 16384,
  // the index right-aligned in 10 columns, a blank, and 11 backspaces.
  void progress(int i) const {
    if (!silent && progressShown && i > 0 && (i & 0x3FFF) == 0) {
      std::printf("%10d \b\b\b\b\b\b\b\b\b\b\b", i);
      std::fflush(stdout);
    }
  }
};

}  // namespace nuvok
