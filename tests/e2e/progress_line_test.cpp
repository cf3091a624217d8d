// The progress line as a terminal shows it: rewritten in place on standard
// error with the share of the input bytes, the bytes, the rate, the times and
// the file; erased before the per-file line and at the end, and on a signal;
// cut to the terminal's width; never into a pipe; not at all with -q.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/terminal_run.h"
#include "tests/support/test_support.h"

namespace nuvok::test {
namespace {

constexpr const char* kErase = "\r\x1b[K";

// English-like text of `size` bytes: slow enough at level 1 to be watched
// for a few seconds.
std::string wordText(size_t size) {
  static const char* const words[] = {"the", "archive", "of", "a", "river", "stone", "and", "quiet", "morning",
                                      "letters", "were", "kept", "under", "seven", "roofs", "while", "clocks", "ran"};
  std::string text;
  uint32_t x = 12345;
  while (text.size() < size) {
    x = x * 1664525u + 1013904223u;
    text += words[(x >> 16) % (sizeof words / sizeof *words)];
    text += (x >> 8) % 11 == 0 ? ".\n" : " ";
  }
  text.resize(size);
  return text;
}

// The texts the terminal showed between a carriage return and an erase to
// the end of the line: the progress line at each update.
std::vector<std::string> drawnLines(const std::string& out) {
  std::vector<std::string> lines;
  for (size_t at = out.find('\r'); at != std::string::npos; at = out.find('\r', at + 1)) {
    const size_t end = out.find("\x1b[K", at);
    if (end == std::string::npos) break;
    const std::string line = out.substr(at + 1, end - at - 1);
    if (!line.empty() && line.find('\r') == std::string::npos) lines.push_back(line);
  }
  return lines;
}

const std::regex kLine(R"( *(\d+\.\d)%  (\S+ \S?B) of (\S+ \S?B)  (\S+ \S?B|--)/s  (\d+:\d\d)  (\d+:\d\d|--:--) left  file (\d+) of (\d+)(?: (.*))?)");

// The main case needs a run of a few seconds (the rate and the time left
// show from the first second on); the others about a second, long enough
// for the line to be drawn where it may be.
class ProgressLineTest : public ::testing::Test {
 protected:
  void write(size_t size) { writeFile(dir.file("big.txt"), wordText(size)); }
  ScratchDir dir;
};

TEST_F(ProgressLineTest, ShowsItsFieldsAndEndsCleanly) {
  write(6000000);
  const RunResult r = runOnTerminal(dir.path(), {"-1", "a.nvk", "big.txt"}, "", 120);
  ASSERT_EQ(r.exitStatus, 0) << r.out;
  const std::vector<std::string> lines = drawnLines(r.out);
  ASSERT_GE(lines.size(), 3u) << r.out;
  double last = -1;
  bool midPoint = false;
  for (const std::string& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, kLine)) << "[" << line << "]";
    const double percent = std::stod(m[1]);
    EXPECT_GE(percent, last) << line;
    last = percent;
    EXPECT_EQ(m[3].str(), "6.0 MB") << line;
    EXPECT_EQ(m[7].str() + " of " + m[8].str(), "1 of 1") << line;
    EXPECT_EQ(m[9].str(), "big.txt") << line;
    // At a mid-point, after the first second: a rate and the time left.
    if (percent > 10 && percent < 90 && m[4] != "--") {
      midPoint = true;
      EXPECT_NE(m[6].str(), "--:--") << line;
      EXPECT_NE(m[5].str(), "0:00") << line;
    }
  }
  EXPECT_TRUE(midPoint) << r.out;
  EXPECT_LT(last, 100.0);
  // The end: the line is erased, then the per-file line and the statistics
  // line come whole, on lines of their own.
  const size_t erased = r.out.rfind(kErase);
  ASSERT_NE(erased, std::string::npos);
  const std::string after = r.out.substr(erased + 4);
  EXPECT_EQ(after.rfind("6000000\tbig.txt: -> ", 0), 0u) << after;
  EXPECT_EQ(after.find('\r'), std::string::npos) << after;
  EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 2) << after;
  EXPECT_NE(after.find("\n6000000 -> "), std::string::npos) << after;

  // Extraction shows the same line over the same input bytes.
  std::filesystem::rename(dir.file("big.txt"), dir.file("big.orig"));
  const RunResult x = runOnTerminal(dir.path(), {"a.nvk"}, "", 120);
  ASSERT_EQ(x.exitStatus, 0) << x.out;
  const std::vector<std::string> extracting = drawnLines(x.out);
  ASSERT_FALSE(extracting.empty()) << x.out;
  for (const std::string& line : extracting) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, kLine)) << "[" << line << "]";
    EXPECT_EQ(m[3].str(), "6.0 MB") << line;
  }
  EXPECT_NE(x.out.find(std::string(kErase) + "6000000\tbig.txt: extracted  \n"), std::string::npos) << x.out;
  EXPECT_TRUE(filesEqual(dir.file("big.txt"), dir.file("big.orig")));
}

TEST_F(ProgressLineTest, NeverReachesAPipeOrAFile) {
  write(3000000);
  const RunResult piped = runNuvok(dir.path(), {"-1", "a.nvk", "big.txt"});
  ASSERT_EQ(piped.exitStatus, 0) << piped.err;
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.out.find('\r'), std::string::npos) << piped.out;
  EXPECT_EQ(piped.out.find('\x1b'), std::string::npos) << piped.out;
  // Standard output on the terminal, standard error into a file: nothing
  // of the line anywhere.
  const RunResult split = runShellOnTerminal(dir.path(), "./nuvok -1 b.nvk big.txt 2>err.txt");
  ASSERT_EQ(split.exitStatus, 0) << split.out;
  EXPECT_EQ(split.out.find('\r'), std::string::npos) << split.out;
  EXPECT_EQ(readFile(dir.file("err.txt")), "");
}

TEST_F(ProgressLineTest, QuietShowsNothing) {
  write(3000000);
  const RunResult r = runOnTerminal(dir.path(), {"-q", "-1", "a.nvk", "big.txt"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, "");
}

TEST_F(ProgressLineTest, CutToANarrowTerminal) {
  writeFile(dir.file("a-rather-long-directory-name-for-a-narrow-terminal.txt"), wordText(3000000));
  const RunResult r =
      runOnTerminal(dir.path(), {"-1", "a.nvk", "a-rather-long-directory-name-for-a-narrow-terminal.txt"}, "", 60);
  ASSERT_EQ(r.exitStatus, 0) << r.out;
  const std::vector<std::string> lines = drawnLines(r.out);
  ASSERT_FALSE(lines.empty()) << r.out;
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), 59u) << line;
    // The name keeps its end.
    EXPECT_EQ(line.substr(line.size() - 4), ".txt") << line;
    EXPECT_NE(line.find("..."), std::string::npos) << line;
  }
}

TEST_F(ProgressLineTest, ErasedWhenASignalEndsTheRun) {
  write(6000000);
  const RunResult r = runShellOnTerminal(dir.path(), "timeout -s INT 1.5 ./nuvok -1 a.nvk big.txt", 120);
  EXPECT_EQ(r.exitStatus, 124) << r.out;
  ASSERT_FALSE(drawnLines(r.out).empty()) << r.out;
  const std::string end = std::string(kErase) + "nuvok: interrupted by signal 2; the unfinished file was removed\n";
  ASSERT_GE(r.out.size(), end.size());
  EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end) << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir.file("a.nvk")));
}

}  // namespace
}  // namespace nuvok::test
