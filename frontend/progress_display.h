#pragma once
// The progress line: on a terminal only (standard error), one line rewritten
// in place a few times a second while files are coded, erased before any
// other text reaches the terminal and at the end of the run, on its errors
// and on the signals that end it. Never written into a pipe or a file.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>


namespace nuvok {

// What the line shows.
struct ProgressFigures {
  int64_t done = 0;      // input bytes coded (the files' own bytes, not transformed ones)
  int64_t total = 0;     // input bytes the run codes
  double seconds = 0;    // since the run's coding began
  int file = 0;          // the file being coded, from 1
  int files = 0;         // the files the run codes
  std::string name;      // its stored name, escaped
};

// The line for `figures`, at most `width` - 1 columns (the last column of a
// terminal would wrap): percentage, bytes done and total, rate, elapsed
// time, time left, "file k of n" and the name, its start cut to fit, e.g.
//   " 45.2%  3.1 MB of 6.9 MB  402 KB/s  0:07  0:09 left  file 3 of 12 docs/a.txt"
// Where that is too wide to leave the name 20 columns, the elapsed time,
// then the bytes, the rate and the time left are left out, in that order.
std::string progressLine(const ProgressFigures& figures, int width);

// "0:07", "12:34", "1:02:03".
std::string clockText(double seconds);

// "950 B", "3.1 KB", "402 KB", "6.9 MB", "1.9 GB" (powers of 1000).
std::string byteText(int64_t bytes);

class ProgressDisplay {
 public:
  // Shown when `wanted` and standard error is a terminal; while shown, text
  // written to standard error first erases the line (standard error is
  // taken over for the run; only one run at a time in a process can show a
  // line).
  ProgressDisplay(bool wanted, int64_t totalBytes, int files);
  ~ProgressDisplay();
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  bool shown() const { return shown_; }
  // The file `number` (from 1) of `size` bytes starts; `name` as stored.
  void beginFile(int number, const std::string& name, int64_t size);
  // `done` of the `of` steps of a loop that codes the current file.
  void advance(int64_t done, int64_t of);
  // Erases the line if it is drawn (it comes back at the next update).
  void erase();
  // Erases the line for good and gives standard error back.
  void finish();

 private:
  using Clock = std::chrono::steady_clock;
  void drawIfDue();
  void draw();

  bool shown_ = false;
  bool drawn_ = false;
  std::FILE* savedStderr_ = nullptr;
  Clock::time_point start_;
  Clock::time_point lastDraw_;
  ProgressFigures figures_;
  int64_t fileBase_ = 0;  // input bytes of the files before the current one
  int64_t fileSize_ = 0;
};

}  // namespace nuvok
