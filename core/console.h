#pragma once
// Where a run's notes and progress go. The program prints them: notes (the
// word transform's, the filters', and the words of each file's line) go to
// its run output, which writes them on standard output unless told to be
// quiet, and progress goes to the progress line it shows on a terminal; a
// run inside the library keeps them to itself. Each run has its own, in its
// transform state, so that nothing here is process-wide.
#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace nuvok {

// What the program puts behind a run's console.
class ConsoleOutput {
 public:
  // A piece of standard output text (printf's format).
  virtual void note(const char* format, va_list arguments) = 0;
  // `done` of the `of` steps of the loop that codes the current file are
  // done. A file may be coded by more than one loop (the word transform's
  // stream, then its bytes); the output keeps the furthest point reached.
  virtual void advance(int64_t done, int64_t of) = 0;

 protected:
  ~ConsoleOutput() = default;
};

class Console {
 public:
  // Nothing is printed: the library's runs.
  bool silent = false;
  // The program's output for the run; without one, notes go straight to
  // standard output and progress nowhere.
  ConsoleOutput* output = nullptr;

  // A note on standard output (printf's format).
  [[gnu::format(printf, 2, 3)]] void note(const char* format, ...) const {
    if (silent) return;
    va_list arguments;
    va_start(arguments, format);
    if (output)
      output->note(format, arguments);
    else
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
  // Called at every step of a loop over `of` steps that codes a file: every
  // 4096th step above 0 reaches the output.
  void progress(int64_t done, int64_t of) const {
    if (done > 0 && (done & 0xFFF) == 0 && output && !silent) output->advance(done, of);
  }
};

}  // namespace nuvok
