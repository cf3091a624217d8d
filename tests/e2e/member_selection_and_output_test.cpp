// The command line as a new user meets it, as a table of shell sessions:
// member names and patterns after the archive, the positional form that
// cannot add, -q and -v, and names piped in that are really data. Each case lays out its files, runs one command
// and gives its standard output and error exactly.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace nuvok::test {
namespace {

namespace fs = std::filesystem;

struct SessionCase {
  std::string title;
  std::string setup;    // shell lines that must succeed; ./nuvok is the program
  std::string command;  // the command under test
  int exitStatus;
  std::string out;          // standard output exactly, up to a closing statistics line
  bool statistics;          // standard output ends with the statistics line
  std::string err;          // standard error exactly
  std::vector<std::string> present = {};  // "path" exists, or "path=bytes" holds exactly these bytes
  std::vector<std::string> absent = {};   // paths that do not exist afterwards
};

std::ostream& operator<<(std::ostream& os, const SessionCase& c) { return os << c.title; }

// "N -> M (x bpc) in s sec (r KB/sec), k Kb" and its shorter forms.
const std::regex kStatistics(R"(\d+ -> \d+( \(\d+\.\d{4} bpc\) in \d+\.\d\d sec \(\d+\.\d{3} KB/sec\), \d+ Kb)?\n)");

class SessionTest : public ::testing::TestWithParam<SessionCase> {};

TEST_P(SessionTest, Behaves) {
  const SessionCase& c = GetParam();
  ScratchDir dir;
  fs::copy_file(NUVOK_BINARY, dir.file("nuvok"));
  if (!c.setup.empty()) {
    const RunResult s = runIn(dir.path(), c.setup);
    ASSERT_EQ(s.exitStatus, 0) << "setup: " << s.err;
  }
  const RunResult r = runIn(dir.path(), c.command);
  EXPECT_EQ(r.exitStatus, c.exitStatus) << "stdout:\n" << r.out << "stderr:\n" << r.err;
  std::string out = r.out;
  if (c.statistics) {
    const size_t last = out.rfind('\n', out.size() >= 2 ? out.size() - 2 : 0);
    const size_t start = last == std::string::npos || out.size() < 2 ? 0 : last + 1;
    EXPECT_TRUE(std::regex_match(out.substr(start), kStatistics)) << out;
    out.resize(start);
  }
  EXPECT_EQ(out, c.out);
  EXPECT_EQ(r.err, c.err);
  expectPaths(dir, c.present, c.absent);
}

// A tree of four files stored at level 0, then taken away.
const std::string kTree =
    "mkdir -p d/sub; printf MZa > d/a.txt; printf MZbb > d/b.md; printf MZccc > d/sub/c.md; printf MZdddd > d/e.md; "
    "./nuvok -0 a.nvk d >/dev/null; ";
const std::string kTreeGone = kTree + "rm -r d; ";

INSTANTIATE_TEST_SUITE_P(
    Sessions, SessionTest,
    ::testing::Values(
        // the usage goes to standard output also in a pipe
        SessionCase{"help_from_a_pipe", "", "./nuvok --help < /dev/null | head -n 1 | cut -d: -f2", 0,
                    " lossless archiver for text, with context-mixing compression\n", false, ""},
        // member names: only what they select is written
        SessionCase{"extract_exact_name", kTreeGone, "./nuvok -x a.nvk d/b.md", 0, "4\td/b.md: extracted  \n", true,
                    "", {"d/b.md=MZbb"}, {"d/a.txt", "d/sub", "d/e.md"}},
        SessionCase{"extract_pattern_across_slashes", kTreeGone, "./nuvok -x a.nvk '*.md'", 0,
                    "4\td/b.md: extracted  \n6\td/e.md: extracted  \n5\td/sub/c.md: extracted  \n", true, "",
                    {"d/b.md=MZbb", "d/e.md=MZdddd", "d/sub/c.md=MZccc"}, {"d/a.txt"}},
        SessionCase{"extract_directory", kTreeGone, "./nuvok -x a.nvk d/sub/", 0, "5\td/sub/c.md: extracted  \n",
                    true, "", {"d/sub/c.md=MZccc"}, {"d/a.txt", "d/b.md"}},
        SessionCase{"extract_pattern_of_one_character", kTreeGone, "./nuvok -x a.nvk 'd/?.txt'", 0,
                    "3\td/a.txt: extracted  \n", true, "", {"d/a.txt=MZa"}, {"d/b.md"}},
        SessionCase{"extract_name_matching_nothing", kTreeGone, "./nuvok -x a.nvk d/a.txt nosuch '*.c'", 1,
                    "3\td/a.txt: extracted  \n", false,
                    "nuvok: nosuch: not in the archive\nnuvok: *.c: not in the archive\n", {"d/a.txt=MZa"},
                    {"d/b.md", "nosuch"}},
        SessionCase{"test_selected", kTree, "./nuvok -t a.nvk d/e.md", 0, "6\td/e.md: verified\n", true, ""},
        SessionCase{"list_selected", kTree + "rm -r d", "./nuvok -l a.nvk 'd/s*' d/a.txt | cut -c 32-", 0,
                    "         3  d/a.txt\n         5  d/sub/c.md\n         8  total, 2 files\n", false, ""},
        SessionCase{"list_name_matching_nothing", kTree, "./nuvok -l a.nvk x", 1,
                    "         0  total, 0 files\n", false, "nuvok: x: not in the archive\n"},
        // the positional form compares or extracts what the names select, and never adds
        SessionCase{"positional_compares_the_named", kTree + "printf MZzz > d/e.md", "./nuvok a.nvk d/b.md", 0,
                    "4\td/b.md: identical  \n", true, "", {"d/e.md=MZzz"}},
        SessionCase{"positional_extracts_the_named", kTreeGone, "./nuvok a.nvk d/a.txt", 0,
                    "3\td/a.txt: extracted  \n", true, "", {"d/a.txt=MZa"}, {"d/b.md"}},
        SessionCase{"positional_cannot_add", kTree + "printf MZnew > new.txt", "./nuvok a.nvk new.txt", 1, "", false,
                    "nuvok: new.txt: not in the archive (an archive cannot be added to; create a new one)\n"},
        // -q and -v
        SessionCase{"quiet_create", "printf MZab > m", "./nuvok -q -0 a.nvk m", 0, "", false, "", {"a.nvk"}},
        SessionCase{"quiet_verbose_create", "printf MZab > m", "./nuvok -q -v -0 a.nvk m", 0,
                    "4\tm:  ->    5   \n", true, "", {"a.nvk"}},
        SessionCase{"verbose_create", "printf MZab > m", "./nuvok --verbose -0 a.nvk m", 0, "4\tm:  ->    5   \n",
                    true, ""},
        SessionCase{"quiet_extract", kTreeGone, "./nuvok --quiet a.nvk", 0, "", false, "",
                    {"d/a.txt=MZa", "d/sub/c.md=MZccc"}},
        SessionCase{"quiet_keeps_errors", kTree, "./nuvok -q -x a.nvk nosuch", 1, "", false,
                    "nuvok: nosuch: not in the archive\n"},
        SessionCase{"quiet_keeps_notices", "", "./nuvok -q a.nvk < /dev/null", 0, "", false,
                    "nuvok: a.nvk holds no files\n"},
        SessionCase{"quiet_lists", kTree, "./nuvok -q -l a.nvk d/a.txt | cut -c 32-", 0,
                    "         3  d/a.txt\n         3  total, 1 file\n", false, ""},
        // names on standard input: data is refused, a list of names still works
        SessionCase{"piped_data_is_not_names", "mkdir docs; printf MZab > docs/m",
                    "tar cf - docs | ./nuvok s.nvk", 1, "", false,
                    "nuvok: standard input holds a NUL byte: it is data, not a list of file names (names are read "
                    "one per line; --null reads names that end in NUL); no name taken\n",
                    {}, {"s.nvk"}},
        SessionCase{"piped_names", "mkdir docs; printf MZab > docs/m; printf MZc > docs/n",
                    "find docs -type f | sort | ./nuvok -0 found.nvk", 0, "4\tdocs/m:  ->    5   \n3\tdocs/n:  ->    4   \n",
                    true, "", {"found.nvk"}}),
    [](const ::testing::TestParamInfo<SessionCase>& info) { return info.param.title; });

}  // namespace
}  // namespace nuvok::test
