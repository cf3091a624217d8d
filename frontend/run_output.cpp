/*
 * Stands between a run's console and the terminal: while the object lives it is the console's
 * output, so notes arrive in note and steps go on to the progress line. The destructor finishes
 * the output before it puts the former one back.
 */
#include "frontend/run_output.h"

#include <unistd.h>

#include <cstdio>

namespace nuvok {

RunOutput::RunOutput(Console& console, bool quiet, bool verbose, int64_t totalBytes, int files)
    : console_(console),
      saved_(console.output),
      fileLines_(!quiet || verbose),
      statistics_(!quiet || verbose),
      display_(!quiet && !console.silent, totalBytes, files) {
  // Holding is needed only when both streams are terminals; otherwise notes are printed at once.
  hold_ = display_.shown() && isatty(STDOUT_FILENO);
  console_.output = this;
}

RunOutput::~RunOutput() {
  finish();
  console_.output = saved_;
}

void RunOutput::finish() {
  display_.finish();
  if (!held_.empty()) std::fputs(held_.c_str(), stdout);
  held_.clear();
  hold_ = false;
  std::fflush(stdout);
}

void RunOutput::note(const char* format, va_list arguments) {
  if (!fileLines_) return;
  if (!hold_) {
    std::vprintf(format, arguments);
    return;
  }
  // Measuring uses up an argument list, so it works on a copy and the real formatting gets the
  // original.
  va_list copy;
  va_copy(copy, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length > 0) {
    std::string piece(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(piece.data(), piece.size(), format, arguments);
    piece.pop_back();
    held_ += piece;
  }
  // Writes up to the last newline and keeps the rest: "a: ok\nb: " prints the first line and holds
  // "b: ".
  const size_t end = held_.rfind('\n');
  if (end == std::string::npos) return;
  display_.erase();
  std::fwrite(held_.data(), 1, end + 1, stdout);
  std::fflush(stdout);
  held_.erase(0, end + 1);
}

}  // namespace nuvok
