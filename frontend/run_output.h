#pragma once
// What a run prints on standard output while it codes: the per-file lines
// ("size<TAB>name: " and the words that close it, which come as the run
// console's notes), and the statistics line at the end; with the progress
// line beside them on standard error. -q silences the per-file lines, the
// progress line and the statistics line; -v brings the per-file lines and
// the statistics line back.
//
// While the progress line is shown and standard output is a terminal too, a
// per-file line is held until it is complete and then written whole, after
// the progress line is erased, so that the two never share a line.
#include <cstdarg>
#include <cstdint>
#include <string>

#include "core/console.h"
#include "frontend/progress_display.h"

namespace nuvok {

class RunOutput final : public ConsoleOutput {
 public:
  // `quiet` and `verbose` as given; the progress line counts `totalBytes`
  // input bytes in `files` files. `console` sends its notes and progress
  // here for the lifetime of the object.
  RunOutput(Console& console, bool quiet, bool verbose, int64_t totalBytes, int files);
  ~RunOutput();
  RunOutput(const RunOutput&) = delete;
  RunOutput& operator=(const RunOutput&) = delete;

  // The file `number` (from 1) starts.
  void beginFile(int number, const std::string& name, int64_t size) { display_.beginFile(number, name, size); }
  // Whether the statistics line is printed.
  bool statistics() const { return statistics_; }
  // Ends the progress line and writes out what is held, before the closing
  // lines of the run.
  void finish();

  void note(const char* format, va_list arguments) override;
  void advance(int64_t done, int64_t of) override { display_.advance(done, of); }

 private:
  Console& console_;
  ConsoleOutput* saved_;
  bool fileLines_;
  bool statistics_;
  bool hold_ = false;
  std::string held_;
  ProgressDisplay display_;
};

}  // namespace nuvok
