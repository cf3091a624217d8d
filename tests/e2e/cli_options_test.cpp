// Every option and rule of the command line, as a table of shell sessions:
// the files laid out first, one command, then its standard output (lines
// that must appear in order), standard error (exactly), exit status, the
// text header of the archive it made and the files left behind.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/terminal_run.h"
#include "core/level_parameters.h"
#include "tests/support/test_support.h"

namespace nuvok::test {
namespace {

namespace fs = std::filesystem;

// One row of the table. The struct is an aggregate filled by position, so the order of the fields
// is part of the format of the rows, and a new field belongs at the end with a default. Everything
// after exitStatus has a default, so a row can stop there or wherever its last expectation stands.
struct CliCase {
  // Also the name of the generated test, through the lambda at the end of the table. GoogleTest
  // accepts only letters, digits and underscores there, and two rows must not share a title.
  std::string title;
  std::string setup;    // shell lines that must succeed; ./nuvok is the program
  std::string command;  // the command under test
  // Passed on as a std::string, so it can hold zero bytes. A row with such bytes has to give the
  // length, since a plain literal would end at the first zero: std::string("m\0r s\0", 6) is the
  // two names "m" and "r s", each with its terminator.
  std::string input;    // its standard input
  // A status of 1 does not imply that no archive was made: with a FIFO or a missing file among the
  // inputs the run ends with 1, yet the archive holds whatever could be stored, and the header
  // column checks that.
  int exitStatus;
  std::vector<std::string> out = {};   // appear in standard output in this order
  // Left out, this demands an empty standard error, unlike header, where the empty default turns
  // the check off. A row that expects a warning has to spell it out even when the exit status is
  // 0.
  std::string err = "";                // standard error exactly ("*": not checked)
  std::string header = "";             // the text header of a.nvk before the byte 26 ("": not checked)
  // The form with bytes can pin down a whole archive. The empty bare one is "nuvok -4\r\n" (10
  // bytes), the byte 26 and one zero byte, 12 in all, which agrees with the "0 -> 12" its row
  // expects. The zero is appended as std::string(1, '\0') because a literal would lose it.
  std::vector<std::string> present = {};  // "path" exists, or "path=bytes" holds exactly these bytes
  // Serves two purposes: showing that a refused command stopped before it made anything, and
  // showing that --list and --test write neither the stored files nor the dictionary file.
  std::vector<std::string> absent = {};   // paths that do not exist afterwards
  std::vector<std::string> notInOut = {}; // never in standard output
};

// GoogleTest prints the parameter of a failing test through this operator, which it finds because
// it stands in the same namespace as CliCase. Without it the report would show the raw bytes of
// the struct.
std::ostream& operator<<(std::ostream& os, const CliCase& c) { return os << c.title; }

// The version CMake gives the project, read from CMakeLists.txt.
std::string projectVersion() {
  // Read while the test runs, so a new version number needs no change here.
  const std::string lists = readFile(std::string(NUVOK_SOURCE_DIR) + "/CMakeLists.txt");
  const std::string key = "project(nuvok VERSION ";
  const size_t at = lists.find(key);
  // With "?" the expected text becomes "nuvok ?", so a changed project line shows up as an
  // ordinary mismatch in the version rows instead of an exception from substr.
  if (at == std::string::npos) return "?";
  const size_t begin = at + key.size();
  // Takes the run of digits and dots after the key: "project(nuvok VERSION 1.2.3 LANGUAGES" would
  // give "1.2.3". If nothing else followed the number, the length would come out huge and substr
  // would cut it to the end of the text.
  return lists.substr(begin, lists.find_first_not_of("0123456789.", begin) - begin);
}

// The decimal number that ends right before `suffix` in `text`, or none.
std::string numberBefore(const std::string& text, const std::string& suffix) {
  // The first occurrence of the suffix decides, so callers pass a text in which the wanted figure
  // comes first.
  const size_t end = text.find(suffix);
  if (end == std::string::npos) return "";
  // Walks left from the suffix over digits and dots: for "used 12.5 Kb\n" and the suffix " Kb\n"
  // the result is "12.5". If no digit or dot stands there, begin stays at end and the result is
  // empty, the same as for a missing suffix. The cast is needed because isdigit is undefined for
  // negative char values.
  size_t begin = end;
  while (begin > 0 && (std::isdigit(static_cast<unsigned char>(text[begin - 1])) || text[begin - 1] == '.')) --begin;
  return text.substr(begin, end - begin);
}

// True when the last line of `out` is a statistics line ("N -> M...") that
// starts a line of its own.
bool endsWithStatisticsLine(const std::string& out) {
  if (out.empty() || out.back() != '\n') return false;
  // Starting at size - 2 steps over the final line feed and finds the one before the last line.
  // For an output of just "\n" the subtraction wraps to npos, the search finds that same line
  // feed, last becomes empty and the function returns false at the arrow check.
  const size_t start = out.rfind('\n', out.size() - 2);
  // Without an earlier line feed the whole output is the last line. The final line feed stays in
  // last, so a character is sure to follow the arrow and last[arrow + 4] is in range.
  const std::string last = out.substr(start == std::string::npos ? 0 : start + 1);
  const size_t arrow = last.find(" -> ");
  if (arrow == std::string::npos || arrow == 0) return false;
  // The first number may carry a minus sign, which the digit scan has to step over.
  const size_t digits = last[0] == '-' ? 1 : 0;
  // Everything before the arrow must be digits. In "0 -> 63" the first non-digit is at 1, where
  // the arrow begins, and last[5] is '6', so it passes. In a per-file line such as "4\tm:  ->
  // 5" the tab at 1 ends the digits long before the arrow at 5, so it fails.
  return last.find_first_not_of("0123456789", digits) == arrow &&
         std::isdigit(static_cast<unsigned char>(last[arrow + 4]));
}

// Stops before the first byte 26. If there is none, find gives npos and the whole content is
// returned, so a file without that byte is compared in full.
std::string textHeader(const std::string& archive) { return archive.substr(0, archive.find('\x1a')); }

// Puts the program into the scratch directory, which is what lets the rows call it as ./nuvok, or
// as ../nuvok after a cd. It must run before the setup, since many setups already use the program.
void prepare(const ScratchDir& dir) { fs::copy_file(NUVOK_BINARY, dir.file("nuvok")); }

// Holds no state of its own; it ties the CliCase parameter to the test, and each row gets a
// scratch directory inside the test body.
class CliTest : public ::testing::TestWithParam<CliCase> {};

// Runs one row: copy the program, lay out the files, run the command in the same directory, then
// compare the results. Apart from the setup, the checks here are EXPECTs, so one run reports as
// many mismatches as it can.
TEST_P(CliTest, Behaves) {
  const CliCase& c = GetParam();
  ScratchDir dir;
  prepare(dir);
  if (!c.setup.empty()) {
    const RunResult s = runIn(dir.path(), c.setup);
    // A failed setup ends the test here, because a mismatch found later would say nothing about
    // the command.
    ASSERT_EQ(s.exitStatus, 0) << "setup: " << s.err;
  }
  const RunResult r = runIn(dir.path(), c.command, c.input);
  EXPECT_EQ(r.exitStatus, c.exitStatus) << "stdout:\n" << r.out << "stderr:\n" << r.err;
  size_t at = 0;
  // Copied rather than taken by reference, because the version placeholder is replaced in the copy
  // while the table row stays constant.
  for (std::string expected : c.out) {
    if (expected == "@VERSION@") expected = "nuvok " + projectVersion() + "\n";
    // Each search begins where the previous match ended, which is what checks the order. The
    // directory row relies on it: '-' (45), '.' (46) and '/' (47) sort in that order, so d/a-b
    // must come before d/a.txt and that before d/a/c.
    const size_t found = r.out.find(expected, at);
    EXPECT_NE(found, std::string::npos) << "missing in order: " << expected << "\nstdout:\n" << r.out;
    // Moves past the match, so one piece of output cannot satisfy two expectations. After a miss
    // the position stays, and the remaining texts are still looked for from the last match.
    if (found != std::string::npos) at = found + expected.size();
  }
  // Searched in the whole output, independent of the position reached above.
  for (const std::string& text : c.notInOut) EXPECT_EQ(r.out.find(text), std::string::npos) << text;
  if (c.err != "*") {
    EXPECT_EQ(r.err, c.err);
  }
  // The path is fixed to a.nvk in the scratch directory itself. A row that makes its archive
  // elsewhere has to bring it here, as the one that stores directory d does with "mv d/a.nvk .".
  if (!c.header.empty()) {
    EXPECT_EQ(textHeader(readFile(dir.file("a.nvk"))), c.header);
  }
  expectPaths(dir, c.present, c.absent);
  // Every per-file line is a line: the statistics line always starts one.
  if (r.out.find(" -> ") != std::string::npos) {
    // Applies to runs that print an arrow at all; listings and refusals without one are exempt. It
    // fails if a per-file line is left unfinished and the statistics end up on the same line.
    EXPECT_TRUE(endsWithStatisticsLine(r.out)) << r.out;
  }
}

// These fragments end in "; " so that a row can append further shell commands directly. kMake has
// to stay above kArchiveOfM, which is built from it: variables of one file are initialised in the
// order they are defined.
const std::string kMake = "printf MZab > m; ";
// Leaves m in place beside the archive, so a plain "./nuvok a.nvk" afterwards compares. Rows that
// want an extraction move or delete m first.
const std::string kArchiveOfM = kMake + "./nuvok -0 a.nvk m >/dev/null 2>&1; ";
// Earlier runs of the program in a setup may leave this file behind. Removing it last means that
// its absence after the command says something about the command itself; -f keeps the step
// successful when there is nothing to remove.
const std::string kNoDictionary = "rm -f temp_ZNTW_dict1.dic; ";
// Makes 2000 lines from MZ1 to MZ2000: 6893 digits, 4000 letters and 2000 line feeds, 12893 bytes
// in all. The truncation row cuts the archive of this file to 200 bytes and expects it to be
// reported as damaged.
const std::string kNumbers = "seq 1 2000 | sed 's/^/MZ/' > big; ";

// When adding a row, mind which mode the command lands in: the positional form creates if a.nvk is
// missing, and extracts or compares if the setup made one. Limits are chosen around the reported
// need: level 4 takes 141.1 MiB, so 142M is accepted and 64M refused. Refused names appear
// shortened and escaped in the messages: 600 letters are cut to 40 and "...", and the byte 26
// shows as \032, its octal form.
INSTANTIATE_TEST_SUITE_P(
    Options, CliTest,
    ::testing::Values(
        // help, version, usage errors
        CliCase{"version", "", "./nuvok --version", "", 0, {"@VERSION@"}, "", "", {}, {"temp_ZNTW_dict1.dic"}},
        CliCase{"version_short", "", "./nuvok -V", "", 0, {"@VERSION@"}, "", "", {}, {}},
        CliCase{"help", "", "./nuvok --help", "", 0, {"Usage:", "-C, --directory DIR", "Exit status"}, "", "",
                {}, {"temp_ZNTW_dict1.dic"}, {"Windows"}},
        CliCase{"help_short", "", "./nuvok -h a.nvk", "", 0, {"Usage:"}, "", "", {}, {"a.nvk"}},
        CliCase{"unknown_long_option", kMake, "./nuvok --frob a.nvk m", "", 1, {},
                "nuvok: Bad option --frob (use -0 to -9, or --help)\n", "", {}, {"a.nvk", "temp_ZNTW_dict1.dic"}},
        CliCase{"no_archive_name", "", "./nuvok -c", "", 1, {}, "nuvok: no archive name given (see nuvok --help)\n"},
        // explicit modes never turn into each other
        CliCase{"extract_missing", "", "./nuvok -x a.nvk", "", 1, {}, "nuvok: a.nvk: no such archive\n", "", {},
                {"a.nvk"}},
        CliCase{"test_missing", "", "./nuvok --test a.nvk", "", 1, {}, "nuvok: a.nvk: no such archive\n", "", {},
                {"a.nvk"}},
        CliCase{"create_existing", kMake + "printf keep > a.nvk", "./nuvok -c a.nvk m", "", 1, {},
                "nuvok: a.nvk: the archive exists already; it is not overwritten\n", "", {"a.nvk=keep"}},
        CliCase{"create_explicit", kMake, "./nuvok -c -0 a.nvk m", "", 0, {"4\tm:  ->    5   \n"}, "",
                "nuvok -0\r\n4\tm\r\n"},
        // the positional form: create when missing, else extract or compare
        CliCase{"positional_creates", kMake, "./nuvok -0 a.nvk m", "", 0, {"4\tm: "}, "", "nuvok -0\r\n4\tm\r\n"},
        CliCase{"positional_extracts", kArchiveOfM + "mv m m.orig", "./nuvok a.nvk", "", 0, {"4\tm: extracted  \n"},
                "", "", {"m=MZab"}},
        CliCase{"compare_identical", kArchiveOfM, "./nuvok a.nvk", "", 0, {"4\tm: identical  \n"}, ""},
        CliCase{"compare_differs", kArchiveOfM + "printf MZxb > m", "./nuvok a.nvk m", "", 1,
                {"4\tm: differ at 2: file=120 archive=97\n"},
                "nuvok: 1 of 1 file not extracted or not identical\n", "", {"m=MZxb"}},
        CliCase{"compare_longer", kArchiveOfM + "printf MZabc > m", "./nuvok -x a.nvk", "", 1,
                {"4\tm: file is longer\n"}, "nuvok: 1 of 1 file not extracted or not identical\n"},
        // directories
        CliCase{"directory_in_byte_order",
                "mkdir -p d/a; printf MZ1 > d/b; printf MZ22 > d/a.txt; printf MZ333 > d/a/c; printf MZ4444 > d/a-b",
                "./nuvok -0 a.nvk d", "", 0, {"6\td/a-b: ", "4\td/a.txt: ", "5\td/a/c: ", "3\td/b: "}, "",
                "nuvok -0\r\n6\td/a-b\r\n4\td/a.txt\r\n5\td/a/c\r\n3\td/b\r\n"},
        CliCase{"directory_with_slash", "mkdir d; printf MZ1 > d/f", "./nuvok -0 a.nvk d/", "", 0, {}, "",
                "nuvok -0\r\n3\td/f\r\n"},
        CliCase{"directory_links_and_fifos_left_out", "mkdir d; printf MZ1 > d/f; ln -s f d/l; mkfifo d/p",
                "./nuvok -0 a.nvk d", "", 1, {"3\td/f: "},
                "nuvok: d/l: a symbolic link (links are not followed), left out\n"
                "nuvok: d/p: a FIFO, left out\n"
                "nuvok: 2 inputs left out of a.nvk\n",
                "nuvok -0\r\n3\td/f\r\n"},
        CliCase{"archive_itself_not_stored", "mkdir d; printf MZ1 > d/f", "./nuvok -0 d/a.nvk d && mv d/a.nvk .", "", 0,
                {}, "nuvok: d/a.nvk: is the archive itself, not stored\n", "nuvok -0\r\n3\td/f\r\n"},
        // stored names
        CliCase{"leading_parent_removed", "mkdir sub; printf MZab > notes.txt",
                "cd sub && ../nuvok -0 ../a.nvk ../notes.txt", "", 0, {"4\tnotes.txt: "},
                "nuvok: Removing leading '../' from member names\n", "nuvok -0\r\n4\tnotes.txt\r\n"},
        CliCase{"inner_parent_left_out", kMake + "mkdir a", "./nuvok -0 a.nvk a/../m m", "", 1, {},
                "nuvok: a/../m: the name has a \"..\" component, which extraction refuses, left out\n"
                "nuvok: 1 input left out of a.nvk\n",
                "nuvok -0\r\n4\tm\r\n"},
        // inputs left out, and the empty archive
        CliCase{"all_inputs_missing", "", "./nuvok -0 a.nvk nosuch", "", 1, {"0 -> 63\n"},
                "nuvok: nosuch: cannot open: No such file or directory, left out\n"
                "nuvok: a.nvk holds no files\n"
                "nuvok: 1 input left out of a.nvk\n",
                "nuvok -0\r\n"},
        CliCase{"file_with_slash", "printf MZab > f.txt", "./nuvok -0 a.nvk f.txt/ f.txt", "", 1, {},
                "nuvok: f.txt/: cannot open: Not a directory, left out\nnuvok: 1 input left out of a.nvk\n",
                "nuvok -0\r\n4\tf.txt\r\n"},
        CliCase{"fifo_input_not_waited_on", kMake + "mkfifo p", "./nuvok -0 a.nvk p m", "", 1, {},
                "nuvok: p: a FIFO, left out\nnuvok: 1 input left out of a.nvk\n", "nuvok -0\r\n4\tm\r\n"},
        CliCase{"empty_archive_from_empty_input", "", "./nuvok a.nvk", "", 0, {"0 -> 64\n"},
                "nuvok: a.nvk holds no files\n", "nuvok -4\r\n", {}, {}, {"Enter names"}},
        CliCase{"empty_bare_archive", "", "./nuvok --bare a.nvk", "", 0, {"0 -> 12\n"},
                "nuvok: a.nvk holds no files\n", "nuvok -4\r\n", {"a.nvk=nuvok -4\r\n\x1a" + std::string(1, '\0')}},
        // names on standard input
        CliCase{"input_names_refused_whole", kMake + "printf MZcd > r.txt",
                "./nuvok -0 a.nvk", "m\nr\r.txt\nx\x1ay\n" + std::string(600, 'n') + "\nr.txt\n", 1, {},
                "nuvok: name \"r\\r.txt\" (6 bytes) on standard input left out: it contains a carriage return\n"
                "nuvok: name \"x\\032y\" (3 bytes) on standard input left out: it contains the byte 26\n"
                "nuvok: name \"" + std::string(40, 'n') + "...\" (600 bytes) on standard input left out: it is "
                "longer than the archive header holds\n"
                "nuvok: 3 inputs left out of a.nvk\n",
                "nuvok -0\r\n4\tm\r\n4\tr.txt\r\n"},
        CliCase{"input_name_ending_in_line_feed", kMake + "printf MZcd > 'x\n'; printf MZef > b",
                "./nuvok -0 a.nvk", "m\nx\n\nb\n", 1, {},
                "nuvok: 1 name after the empty line on standard input left out (a name ending in a line feed "
                "gives an empty line; --null reads such names)\n"
                "nuvok: x: cannot open: No such file or directory, left out\n"
                "nuvok: 2 inputs left out of a.nvk\n",
                "nuvok -0\r\n4\tm\r\n"},
        CliCase{"input_names_null_separated", kMake + "printf MZcd > 'r s'", "./nuvok -0 --null a.nvk",
                std::string("m\0r s\0", 6), 0, {}, "", "nuvok -0\r\n4\tm\r\n4\tr s\r\n"},
        // the archive must be a regular file
        CliCase{"archive_is_fifo", kMake + "mkfifo a.nvk", "./nuvok a.nvk m", "", 1, {},
                "nuvok: a.nvk: it is a pipe or FIFO; the archive must be a regular file\n"},
        CliCase{"archive_is_device", kMake, "./nuvok /dev/null m", "", 1, {},
                "nuvok: /dev/null: it is a terminal or character device; the archive must be a regular file\n"},
        CliCase{"archive_is_stdin_pipe", "", "printf 'nuvok -4' | ./nuvok /dev/stdin", "", 1, {},
                "nuvok: /dev/stdin: it is a pipe or FIFO; the archive must be a regular file\n"},
        CliCase{"archive_is_stdout_pipe", kMake, "(./nuvok /dev/stdout m; echo \"status $?\") | cat", "", 0,
                {"status 1\n"}, "nuvok: /dev/stdout: it is a pipe or FIFO; the archive must be a regular file\n"},
        // -C
        CliCase{"extract_into_directory", "mkdir d out; printf MZab > d/x; ./nuvok -0 a.nvk d >/dev/null; rm -r d",
                "./nuvok -x -C out a.nvk", "", 0, {"4\td/x: extracted  \n"}, "", "", {"out/d/x=MZab"}, {"d"}},
        CliCase{"compare_in_directory", kArchiveOfM + "mkdir out; cp m out/m; printf MZzz > m",
                "./nuvok --directory=out a.nvk", "", 0, {"4\tm: identical  \n"}, ""},
        CliCase{"directory_missing", kArchiveOfM, "./nuvok -x -C nowhere a.nvk", "", 1, {},
                "nuvok: nowhere: cannot change to this directory: No such file or directory\n"},
        CliCase{"create_from_directory", "mkdir src; printf MZab > src/m", "./nuvok -0 -C src a.nvk m", "", 0, {}, "",
                "nuvok -0\r\n4\tm\r\n", {"a.nvk"}, {"src/a.nvk"}},
        // --list and --test write nothing
        // with the integrity record: the mode and time of every file
        CliCase{"list", "mkdir d; printf MZ1 > d/f; " + kArchiveOfM +
                            "chmod 640 m; chmod 755 d/f; touch -d '2026-01-02 03:04:05.5 UTC' m; "
                            "touch -d '1999-12-31 23:59:59 UTC' d/f; ./nuvok -0 b.nvk m d >/dev/null; rm -r m d; " +
                            kNoDictionary,
                "TZ=UTC ./nuvok --list b.nvk", "", 0,
                {"-rw-r----- 2026-01-02 03:04:05          4  m\n"
                 "-rwxr-xr-x 1999-12-31 23:59:59          3  d/f\n"
                 "                                        7  total, 2 files\n"},
                "", "", {}, {"m", "d", "temp_ZNTW_dict1.dic"}, {"extracted"}},
        CliCase{"list_bare", "mkdir d; printf MZ1 > d/f; " + kArchiveOfM +
                                 "./nuvok --bare -0 b.nvk m d >/dev/null; rm -r m d; " + kNoDictionary,
                "./nuvok --list b.nvk", "", 0, {"         4  m\n         3  d/f\n         7  total, 2 files\n"}, "",
                "", {}, {"m", "d", "temp_ZNTW_dict1.dic"}, {"extracted"}},
        CliCase{"list_damaged_record", kArchiveOfM + "printf X | dd of=a.nvk bs=1 seek=40 conv=notrunc 2>/dev/null",
                "./nuvok --list a.nvk", "", 1, {"         4  m\n         4  total, 1 file\n"},
                "nuvok: the integrity record of a.nvk is damaged (its checksum does not match)\n"},
        CliCase{"list_empty", "./nuvok a.nvk </dev/null 2>/dev/null >&2", "./nuvok -l a.nvk", "", 0,
                {"         0  total, 0 files\n"}, ""},
        CliCase{"list_not_an_archive", "printf hello > a.nvk", "./nuvok -l a.nvk", "", 1, {},
                "nuvok: a.nvk: not a nuvok file\n"},
        CliCase{"test", kNumbers + "./nuvok -1 a.nvk big >/dev/null; mv big big.orig; " + kNoDictionary,
                "./nuvok -t a.nvk", "", 0, {"\tbig: verified\n"}, "", "", {}, {"big", "temp_ZNTW_dict1.dic"}},
        CliCase{"test_bare", kNumbers + "./nuvok --bare -1 a.nvk big >/dev/null; mv big big.orig; " + kNoDictionary,
                "./nuvok -t a.nvk", "", 0, {"\tbig: decoded, not verified (no checksums)\n"},
                "nuvok: a.nvk carries no checksums: extracted files cannot be verified\n", "", {},
                {"big", "temp_ZNTW_dict1.dic"}},
        CliCase{"test_truncated", kNumbers + "./nuvok -1 a.nvk big >/dev/null; head -c 200 a.nvk > t.nvk",
                "./nuvok -t t.nvk", "", 1, {"\tbig: damaged\n"},
                "nuvok: t.nvk carries no checksums: extracted files cannot be verified\n"
                "nuvok: big: damaged: the archive is truncated\nnuvok: Archive t.nvk is truncated\n"
                "nuvok: 1 of 1 file damaged\n"},
        // memory limit
        CliCase{"memory_limit_create", kMake, "./nuvok --memory-limit 100M -8 a.nvk m", "", 1, {},
                "nuvok: a.nvk: level 8 needs 1806.1 MiB of memory, more than the limit of 100.0 MiB\n", "", {},
                {"a.nvk"}},
        CliCase{"memory_limit_extract_from_environment", "printf MZab > m; ./nuvok a.nvk m >/dev/null; mv m m.orig",
                "NUVOK_MEMORY_LIMIT=64M ./nuvok a.nvk", "", 1, {},
                "nuvok: a.nvk: level 4 needs 141.1 MiB of memory, more than the limit of 64.0 MiB\n", "", {},
                {"m"}},
        CliCase{"memory_limit_met", kMake, "./nuvok --memory-limit 142M a.nvk m", "", 0, {}, "",
                "nuvok -4\r\n4\tm\r\n"},
        // threads: a bad count is refused before anything is made; one thread makes the archive as ever
        CliCase{"threads_bad", kMake, "./nuvok --threads 0 -8 a.nvk m", "", 1, {},
                "nuvok: --threads: not a thread count: '0' (give a number from 1 to 64)\n", "", {},
                {"a.nvk", "temp_ZNTW_dict1.dic"}},
        CliCase{"threads_one", kMake, "./nuvok --threads=1 -1 a.nvk m", "", 0, {}, "", "nuvok -1\r\n4\tm\r\n"},
        // the end of the options, --bare
        CliCase{"end_of_options", "printf MZab > ./-f", "./nuvok -0 -- a.nvk -f", "", 0, {}, "",
                "nuvok -0\r\n4\t-f\r\n"},
        CliCase{"bare_accepted", kMake, "./nuvok --bare -0 a.nvk m", "", 0, {}, "", "nuvok -0\r\n4\tm\r\n"},
        // a failed file still ends its line
        CliCase{"failed_file_ends_its_line", "mkdir d; printf MZab > d/x; ./nuvok -0 a.nvk d >/dev/null; rm -r d; "
                                             "printf z > d",
                "./nuvok a.nvk", "", 1, {"4\td/x: skipped    \n"}, "*"}),
    [](const ::testing::TestParamInfo<CliCase>& info) { return info.param.title; });

// On a terminal, names are shown with control bytes escaped; the files keep
// their exact names. A prompt asks for names typed there.
TEST(CliTerminal, NamesAreEscapedButStoredAndCreatedExactly) {
  ScratchDir dir;
  // Contains the escape byte 27, which a terminal would take as the start of a control sequence.
  // In octal it is 033, hence the \033 expected in the shown name.
  const std::string name = "e\x1b[1mx";
  writeFile(dir.file(name), "MZab");
  const RunResult c = runOnTerminal(dir.path(), {"-0", "a.nvk", name});
  ASSERT_EQ(c.exitStatus, 0) << c.out;
  EXPECT_NE(c.out.find("4\te\\033[1mx: "), std::string::npos) << c.out;
  EXPECT_EQ(c.out.find('\x1b'), std::string::npos) << c.out;
  // The header must hold the raw name, not the shown form; otherwise extraction would create a
  // file with a backslash in its name.
  EXPECT_EQ(textHeader(readFile(dir.file("a.nvk"))), "nuvok -0\r\n4\t" + name + "\r\n");

  const RunResult l = runOnTerminal(dir.path(), {"-l", "a.nvk"});
  EXPECT_NE(l.out.find("         4  e\\033[1mx\n"), std::string::npos) << l.out;
  EXPECT_EQ(l.out.find('\x1b'), std::string::npos) << l.out;
  // Into a pipe the listing is exact.
  EXPECT_NE(runNuvok(dir.path(), {"-l", "a.nvk"}).out.find("         4  " + name + "\n"), std::string::npos);

  // With the file gone the next run has to extract it. Left in place it would merely be compared,
  // and the read at the end would find the file written by the test.
  fs::remove(dir.file(name));
  const RunResult x = runOnTerminal(dir.path(), {"a.nvk"});
  EXPECT_EQ(x.exitStatus, 0) << x.out;
  // Opening the file under the raw name also proves that the name was created unescaped, although
  // the terminal shows it escaped.
  EXPECT_EQ(readFile(dir.file(name)), "MZab");
}

TEST(CliTerminal, PromptsForNamesOnlyOnATerminal) {
  ScratchDir dir;
  writeFile(dir.file("m"), "MZab");
  // The empty second line ends the list of names, as the prompt announces.
  const RunResult t = runOnTerminal(dir.path(), {"-0", "a.nvk"}, "m\n\n");
  ASSERT_EQ(t.exitStatus, 0) << t.out;
  // rfind with position 0 can match only at the very start, so this is a starts-with test: the
  // prompt must come before any other output. The table holds the counterpart, where input that is
  // not a terminal must not bring up "Enter names".
  EXPECT_EQ(t.out.rfind("Enter names of files to compress, followed by blank line\n", 0), 0u) << t.out;
  EXPECT_EQ(textHeader(readFile(dir.file("a.nvk"))), "nuvok -0\r\n4\tm\r\n");
}

TEST(CliTerminal, TerminalAsTheArchiveIsRefusedAtOnce) {
  ScratchDir dir;
  writeFile(dir.file("m"), "MZab");
  // Two names for the terminal the program runs on: the one its standard output is connected to,
  // and its controlling terminal.
  for (const char* archive : {"/dev/stdout", "/dev/tty"}) {
    const RunResult r = runOnTerminal(dir.path(), {archive, "m"});
    EXPECT_EQ(r.exitStatus, 1) << archive;
    // Compares the complete output, so no prompt, progress or statistics line may accompany the
    // refusal. The message is looked for in out because the terminal receives the error text as
    // well.
    EXPECT_EQ(r.out, std::string("nuvok: ") + archive +
                         ": it is a terminal or character device; the archive must be a regular file\n");
  }
}

// The memory the help text gives for each level is what the statistics line
// reports after a run at that level.
TEST(CliMemory, HelpGivesWhatEachLevelAccounts) {
  ScratchDir dir;
  const std::string help = runNuvok(dir.path(), {"--help"}).out;
  // A file of 3002 bytes. The figure compared below must depend on the level, not on this input.
  writeFile(dir.file("m"), "MZ" + std::string(3000, 'q'));
  for (int level = 1; level <= 9; ++level) {
    // Adds the level to any failure message from this round of the loop.
    SCOPED_TRACE(level);
    // Each level needs an archive name of its own. With a name that exists already, the positional
    // form would compare m with the old archive instead of compressing at the new level.
    const std::string archive = "a" + std::to_string(level) + ".nvk";
    const RunResult r = runNuvok(dir.path(), {"-" + std::to_string(level), archive, "m"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const std::string kb = numberBefore(r.out, " Kb\n");
    ASSERT_FALSE(kb.empty()) << r.out;
    char mib[32];
    // Converts to the unit and rounding of the help text: 144486.4 Kb divided by 1024 is shown as
    // "141.1 MiB".
    std::snprintf(mib, sizeof mib, "%.1f MiB", std::stod(kb) / 1024.0);
    // The line feed and the two spaces on either side pin the match to the start of a row, so an
    // option mentioned inside other help text is not taken for it.
    const size_t row = help.find("\n  -" + std::to_string(level) + "  ");
    ASSERT_NE(row, std::string::npos) << help;
    // Cuts out the row without its line feeds. With row at 100 and the next line feed at 140, it
    // takes 39 characters from 101 on, up to and including 139.
    const std::string rowText = help.substr(row + 1, help.find('\n', row + 1) - row - 1);
    // The first figure followed by " MiB" in the row counts. The unit is put back so that both
    // sides are compared as text, exactly as printed.
    EXPECT_EQ(numberBefore(rowText, " MiB") + " MiB", mib) << rowText;
  }
}

// The limit is held against the level's exact figure: that many bytes are
// enough, one fewer is not (creating and extracting alike).
TEST(CliMemory, TheLimitIsTheLevelsFigureToTheByte) {
  ScratchDir dir;
  writeFile(dir.file("m"), "MZab");
  // Taken from the program's own level table rather than written as a number, so the test follows
  // when the figure for the level changes. Passed without a suffix, the limit is counted in bytes.
  const std::string enough = std::to_string(levelMemory(1));
  const std::string tooLittle = std::to_string(levelMemory(1) - 1);
  // Shared by the creating and the extracting run, which must refuse with the same words. The two
  // amounts are one byte apart, so after formatting they can read the same.
  const std::string refusal = "nuvok: a.nvk: level 1 needs " + formatMiB(levelMemory(1)) +
                              " of memory, more than the limit of " + formatMiB(levelMemory(1) - 1) + "\n";
  const RunResult refused = runNuvok(dir.path(), {"--memory-limit", tooLittle, "-1", "a.nvk", "m"});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_EQ(refused.err, refusal);
  // Besides showing that the refusal came before any output, this matters for the next step: a
  // leftover a.nvk would turn the following command from creating into comparing.
  EXPECT_FALSE(std::filesystem::exists(dir.file("a.nvk")));
  const RunResult created = runNuvok(dir.path(), {"--memory-limit", enough, "-1", "a.nvk", "m"});
  ASSERT_EQ(created.exitStatus, 0) << created.err;
  // Moved away so that the later runs extract m anew, while the original stays available for the
  // final comparison.
  std::filesystem::rename(dir.file("m"), dir.file("m.orig"));
  // No level is given here, yet the refusal must name level 1: the need is worked out from the
  // level recorded in the archive.
  const RunResult extractRefused = runNuvok(dir.path(), {"--memory-limit", tooLittle, "a.nvk"});
  EXPECT_EQ(extractRefused.exitStatus, 1);
  EXPECT_EQ(extractRefused.err, refusal);
  const RunResult extracted = runNuvok(dir.path(), {"--memory-limit", enough, "a.nvk"});
  EXPECT_EQ(extracted.exitStatus, 0) << extracted.err;
  EXPECT_TRUE(filesEqual(dir.file("m"), dir.file("m.orig")));
}

}  // namespace
}  // namespace nuvok::test
