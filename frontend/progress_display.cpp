/*
 * Keeps one status line on standard error up to date while files are coded. The constructor may
 * put a stdio stream of its own in the place of stderr; text sent there passes through
 * writeThrough, which wipes the line before writing. beginFile and advance turn steps into input
 * bytes, drawIfDue limits the rate, and draw builds the line with progressLine and writes it
 * straight to the descriptor. When the constructor does not take the terminal, shown_ stays false
 * and those updates return at once. finish undoes the takeover and must run before another display
 * can be shown.
 */
#include "frontend/progress_display.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "frontend/display_name.h"
#include "frontend/interrupt_cleanup.h"

namespace nuvok {

namespace {

constexpr auto kInterval = std::chrono::milliseconds(200);
// Carriage return to the first column, then the terminal sequence that clears from the cursor to
// the end of the line.
constexpr const char* kErase = "\r\033[K";

// Only one run in a process takes standard error over at a time.
std::atomic<bool> terminalTaken{false};
// The display whose line is on the terminal (the one that took it).
ProgressDisplay* active = nullptr;

void writeAll(const char* text, size_t size) {
  while (size > 0) {
    const ssize_t n = write(STDERR_FILENO, text, size);
    if (n <= 0) return;
    text += n;
    size -= static_cast<size_t>(n);
  }
}

// Standard error while a line is shown: every write erases the line first.
ssize_t writeThrough(void*, const char* text, size_t size) {
  // draw and erase use writeAll directly, so they never come back in here.
  if (active) active->erase();
  writeAll(text, size);
  // The full size is reported whatever became of the write, so stdio does not put the stream into
  // its error state.
  return static_cast<ssize_t>(size);
}

int terminalWidth() {
  winsize size{};
  // Asked at each draw, so a resized window is taken up by the next line; 80 serves when the size
  // is unknown or zero.
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// Columns of UTF-8 text: every byte that does not continue a sequence.
size_t columns(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The last `count` columns of `text`, starting at a whole character.
std::string lastColumns(const std::string& text, size_t count) {
  size_t at = text.size();
  size_t taken = 0;
  // A column is counted at the byte that begins a character, and the loop stops right there: for
  // the bytes 6E C3 A9 and a count of 1 it passes A9, counts C3 and returns both bytes of that
  // character.
  while (at > 0 && taken < count) {
    --at;
    if ((text[at] & 0xC0) != 0x80) ++taken;
  }
  return text.substr(at);
}

// The first `count` columns of `text`.
std::string firstColumns(const std::string& text, size_t count) {
  size_t at = 0;
  size_t taken = 0;
  while (at < text.size()) {
    // Breaks at the first byte of the character after the last wanted one, so the continuation
    // bytes of the last one are kept.
    if ((text[at] & 0xC0) != 0x80 && taken++ == count) break;
    ++at;
  }
  return text.substr(0, at);
}

}  // namespace

std::string clockText(double seconds) {
  // Negative times count as 0 and fractions are cut off: 3723.9 gives 3723 / 3600 = 1, 62 % 60 = 2
  // and 3723 % 60 = 3, hence "1:02:03".
  const long long s = seconds < 0 ? 0 : static_cast<long long>(seconds);
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  return text;
}

std::string byteText(int64_t bytes) {
  char text[32];
  if (bytes < 1000) {
    std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
    return text;
  }
  const char* units[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1000;
  int unit = 0;
  // Each step divides by 1000 and stops at TB: 1,900,000,000 bytes are 1,900,000 KB, then 1900 MB,
  // then "1.9 GB".
  while (value >= 999.95 && unit < 3) {
    value /= 1000;
    ++unit;
  }
  // From 99.95 on one decimal would round to "100.0", so the decimal is dropped there.
  std::snprintf(text, sizeof text, value < 99.95 ? "%.1f %s" : "%.0f %s", value, units[unit]);
  return text;
}

std::string progressLine(const ProgressFigures& f, int width) {
  // A run with no input bytes counts as complete, which also avoids a division by zero.
  const double share = f.total > 0 ? static_cast<double>(f.done) / static_cast<double>(f.total) : 1.0;
  char percent[16];
  // Never 100% before the end: the last tenth is floored.
  std::snprintf(percent, sizeof percent, "%5.1f%%", std::min(share * 100.0, f.done < f.total ? 99.9 : 100.0));
  // Both divisions below need this: no rate or time left is given in the first second or before a
  // byte is done. With 3 MB of 9 MB done in 10 seconds the rate is 300 KB/s and the time left 10 *
  // 6 / 3 = 20 seconds.
  const bool measured = f.seconds >= 1.0 && f.done > 0;
  enum { Percent, Bytes, Rate, Elapsed, Left, File, Fields };
  std::string fields[Fields] = {
      percent,
      byteText(f.done) + " of " + byteText(f.total),
      (measured ? byteText(static_cast<int64_t>(static_cast<double>(f.done) / f.seconds)) : "--") + "/s",
      clockText(f.seconds),
      (measured ? clockText(f.seconds * static_cast<double>(f.total - f.done) / static_cast<double>(f.done))
                : std::string("--:--")) +
          " left",
      "file " + std::to_string(f.file) + " of " + std::to_string(f.files),
  };
  // A width of 1 or less gives no room, rather than a negative number turned into a huge size_t.
  const size_t room = width > 1 ? static_cast<size_t>(width - 1) : 0;
  const auto joined = [&] {
    std::string line;
    // Fields cleared below are skipped together with their separator.
    for (const std::string& field : fields)
      if (!field.empty()) line += (line.empty() ? "" : "  ") + field;
    return line;
  };
  // On a narrow terminal the name keeps some room: the elapsed time goes
  // first, then the bytes, the rate and the time left.
  const size_t nameWanted = f.name.empty() ? 0 : 1 + std::min<size_t>(columns(f.name), 20);
  // The width is tested before each removal, so no more goes than needed. The percentage and the
  // file count are never dropped; the cut at the end deals with a width too small even for them.
  for (const int dropped : {Elapsed, Bytes, Rate, Left}) {
    if (columns(joined()) + nameWanted <= room) break;
    fields[dropped].clear();
  }
  std::string line = joined();
  const size_t fixed = columns(line);
  // Guarantees that `left` is at least 1 and cannot wrap below zero. With 79 columns of room and
  // 60 taken, 18 are left, and a name of 30 columns becomes "..." and its last 15.
  if (fixed + 1 < room && !f.name.empty()) {
    const size_t left = room - fixed - 1;
    line += ' ';
    if (columns(f.name) <= left)
      line += f.name;
    else if (left > 3)
      line += "..." + lastColumns(f.name, left - 3);
    else
      line += lastColumns(f.name, left);
  }
  return columns(line) > room ? firstColumns(line, room) : line;
}

ProgressDisplay::ProgressDisplay(bool wanted, int64_t totalBytes, int files) {
  figures_.total = totalBytes;
  figures_.files = files;
  // Setting both to the same instant holds the first draw back for a full interval, so a very
  // short run shows no line.
  start_ = lastDraw_ = Clock::now();
  if (!wanted || !isatty(STDERR_FILENO)) return;
  bool expected = false;
  // Only the display that turns the flag from false to true goes on; another one stays hidden and
  // leaves stderr alone.
  if (!terminalTaken.compare_exchange_strong(expected, true)) return;
  cookie_io_functions_t io{};
  io.write = writeThrough;
  std::FILE* through = fopencookie(nullptr, "w", io);
  if (!through) {
    terminalTaken = false;
    return;
  }
  // Line buffering gathers a message printed in pieces, so it reaches the terminal by whole lines.
  setvbuf(through, nullptr, _IOLBF, 0);
  // What the old stream still holds must go out before text starts to take the new path.
  std::fflush(stderr);
  savedStderr_ = stderr;
  stderr = through;
  active = this;
  shown_ = true;
}

ProgressDisplay::~ProgressDisplay() { finish(); }

void ProgressDisplay::beginFile(int number, const std::string& name, int64_t size) {
  if (!shown_) return;
  // Adds the size of the file that just ended (0 at the first call), so the count is exact again
  // even if its steps stopped short.
  fileBase_ += fileSize_;
  fileSize_ = size;
  figures_.done = fileBase_;
  figures_.file = number;
  figures_.name = escapedName(name);
  drawIfDue();
}

void ProgressDisplay::advance(int64_t done, int64_t of) {
  if (!shown_ || of <= 0) return;
  // Scales steps to bytes, in floating point because the product could overflow 64 bits: 30 of 60
  // steps in a file of 500 bytes are 250.
  const int64_t part = static_cast<int64_t>(static_cast<double>(fileSize_) * static_cast<double>(std::min(done, of)) /
                                            static_cast<double>(of));
  // The count never goes back, even when a later loop over the same file starts from step 0 again.
  figures_.done = std::max(figures_.done, fileBase_ + part);
  drawIfDue();
}

void ProgressDisplay::drawIfDue() {
  const Clock::time_point now = Clock::now();
  if (now - lastDraw_ < kInterval) return;
  lastDraw_ = now;
  figures_.seconds = std::chrono::duration<double>(now - start_).count();
  draw();
}

void ProgressDisplay::draw() {
  const std::string line = "\r" + progressLine(figures_, terminalWidth()) + "\033[K";
  // Marked as drawn before the bytes go out, and unmarked in erase only after the wipe, so a
  // partly written line counts as drawn too.
  drawn_ = true;
  setProgressLineDrawn(true);
  writeAll(line.data(), line.size());
}

void ProgressDisplay::erase() {
  if (!drawn_) return;
  writeAll(kErase, std::strlen(kErase));
  drawn_ = false;
  setProgressLineDrawn(false);
}

void ProgressDisplay::finish() {
  // A second call does nothing, so the destructor may follow an explicit finish.
  if (!shown_) return;
  // Flushed while `active` is still set, so buffered text wipes the line first. stderr is then
  // restored before the substitute is closed, so it never names a closed stream, and the terminal
  // is released last.
  std::fflush(stderr);
  erase();
  std::FILE* through = stderr;
  stderr = savedStderr_;
  std::fclose(through);
  active = nullptr;
  shown_ = false;
  terminalTaken = false;
}

}  // namespace nuvok
