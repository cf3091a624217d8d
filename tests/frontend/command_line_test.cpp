// The option parser, the memory sizes it reads, and the help text.
#include "frontend/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/level_parameters.h"

namespace nuvok {
namespace {

// Parses args as if they were typed after the program name. The two variables arrive as plain
// strings, so these tests never touch the real environment; the null defaults leave a variable out
// of the run.
ParsedCommandLine parse(std::vector<std::string> args, const char* memoryVariable = nullptr,
                        const char* threadsVariable = nullptr) {
  // The parser gets a program name in argv[0], so parse({}) hands it an argc of 1, not 0.
  args.insert(args.begin(), "nuvok");
  std::vector<const char*> argv;
  // The pointers refer to the strings inside args, so args must not change from here on; that is
  // why the program name goes in first. No null pointer follows the last one, so the parser has to
  // stop by the count it is given.
  for (const std::string& a : args) argv.push_back(a.c_str());
  return parseCommandLine(static_cast<int>(argv.size()), argv.data(), memoryVariable, threadsVariable);
}

// A command line and the option values it must give. The rows below fill the fields by position,
// so a new field belongs at the end with a default, as threads has; otherwise every row needs
// changing.
struct ParseCase {
  std::vector<std::string> args;
  RunMode mode;
  char level;
  std::string archive;
  std::vector<std::string> files;
  std::string directory;
  bool nullSeparated;
  bool bare;
  int64_t memoryLimit;
  // Stays 0 in rows that give no --threads.
  int threads = 0;
};

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, FillsTheOptions) {
  const ParseCase& c = GetParam();
  const ParsedCommandLine p = parse(c.args);
  // Stops the case here on a refusal and prints the parser's message, since comparing the options
  // would then say nothing useful.
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.options.mode, c.mode);
  EXPECT_EQ(p.options.levelChar, c.level);
  EXPECT_EQ(p.options.archive, c.archive);
  EXPECT_EQ(p.options.files, c.files);
  EXPECT_EQ(p.options.directory, c.directory);
  EXPECT_EQ(p.options.nullSeparated, c.nullSeparated);
  EXPECT_EQ(p.options.bare, c.bare);
  EXPECT_EQ(p.options.memoryLimit, c.memoryLimit);
  EXPECT_EQ(p.options.threads, c.threads);
}

// Expected whenever a row gives none of -c, -x, -l or -t; the short name keeps the table readable.
constexpr RunMode Auto = RunMode::Automatic;

// The level is kept as its character, '4' unless given. In "-xCout" the x sets the mode and C
// takes the rest of the word, "out", as its directory. Sizes count in powers of 1024: 200M is 200
// * 2^20 = 209715200 bytes, and 3GiB is 3 * 2^30, which needs the LL because it does not fit a
// 32-bit int. "007" is read as decimal 7 and replaces the 3 given before it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseTest,
    ::testing::Values(
        // the positional form of old
        ParseCase{{"a.nvk"}, Auto, '4', "a.nvk", {}, "", false, false, 0},
        ParseCase{{"-7", "a.nvk", "x", "y"}, Auto, '7', "a.nvk", {"x", "y"}, "", false, false, 0},
        ParseCase{{"-45", "a.nvk"}, Auto, '4', "a.nvk", {}, "", false, false, 0},  // rest after the digit ignored
        // explicit modes, short and long
        ParseCase{{"-c", "-0", "a.nvk", "f"}, RunMode::Create, '0', "a.nvk", {"f"}, "", false, false, 0},
        ParseCase{{"--create", "a.nvk"}, RunMode::Create, '4', "a.nvk", {}, "", false, false, 0},
        ParseCase{{"-x", "a.nvk"}, RunMode::Extract, '4', "a.nvk", {}, "", false, false, 0},
        ParseCase{{"--extract", "a.nvk"}, RunMode::Extract, '4', "a.nvk", {}, "", false, false, 0},
        ParseCase{{"-l", "a.nvk"}, RunMode::List, '4', "a.nvk", {}, "", false, false, 0},
        ParseCase{{"--list", "a.nvk"}, RunMode::List, '4', "a.nvk", {}, "", false, false, 0},
        ParseCase{{"-t", "a.nvk"}, RunMode::Test, '4', "a.nvk", {}, "", false, false, 0},
        ParseCase{{"--test", "a.nvk"}, RunMode::Test, '4', "a.nvk", {}, "", false, false, 0},
        // directory, in every spelling
        ParseCase{{"-x", "-C", "out", "a.nvk"}, RunMode::Extract, '4', "a.nvk", {}, "out", false, false, 0},
        ParseCase{{"-xCout", "a.nvk"}, RunMode::Extract, '4', "a.nvk", {}, "out", false, false, 0},
        ParseCase{{"--directory", "out", "a.nvk"}, Auto, '4', "a.nvk", {}, "out", false, false, 0},
        ParseCase{{"--directory=out", "a.nvk"}, Auto, '4', "a.nvk", {}, "out", false, false, 0},
        // options after the names, and "--"
        ParseCase{{"a.nvk", "f", "--null", "--bare"}, Auto, '4', "a.nvk", {"f"}, "", true, true, 0},
        ParseCase{{"--", "-a.nvk", "-f", "--help"}, Auto, '4', "-a.nvk", {"-f", "--help"}, "", false, false, 0},
        ParseCase{{"a.nvk", "--", "-5"}, Auto, '4', "a.nvk", {"-5"}, "", false, false, 0},
        // memory limit
        ParseCase{{"--memory-limit", "200M", "a.nvk"}, Auto, '4', "a.nvk", {}, "", false, false, 200LL << 20},
        ParseCase{{"--memory-limit=3GiB", "a.nvk"}, Auto, '4', "a.nvk", {}, "", false, false, 3LL << 30},
        // threads: both spellings, the bounds, the last one given wins
        ParseCase{{"--threads", "2", "-8", "a.nvk", "f"}, Auto, '8', "a.nvk", {"f"}, "", false, false, 0, 2},
        ParseCase{{"a.nvk", "--threads=1"}, Auto, '4', "a.nvk", {}, "", false, false, 0, 1},
        ParseCase{{"-x", "--threads=64", "a.nvk"}, RunMode::Extract, '4', "a.nvk", {}, "", false, false, 0, 64},
        ParseCase{{"--threads", "3", "--threads", "007", "a.nvk"}, Auto, '4', "a.nvk", {}, "", false, false, 0, 7}));

// Help wins over what was read before it and hides what follows: "--bogus" after "--help" is not
// reported as a bad option, and in "-lh" the h overrides the list mode already set by l.
TEST(CommandLine, HelpAndVersionEndTheParsingWhereverTheyStand) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-h"}, {"--help"}, {"-4", "a.nvk", "--help", "--bogus"}, {"-lh"}}) {
    const ParsedCommandLine p = parse(args);
    EXPECT_TRUE(p.ok) << args[0];
    EXPECT_EQ(p.options.mode, RunMode::Help) << args[0];
  }
  EXPECT_EQ(parse({"-V"}).options.mode, RunMode::Version);
  // V ends the parsing inside its own word, so the x behind it does not turn the run into an
  // extraction. The same goes for the c in "-hc".
  EXPECT_EQ(parse({"-Vx"}).options.mode, RunMode::Version);
  EXPECT_TRUE(parse({"-hc"}).ok);
  EXPECT_EQ(parse({"--version", "x"}).options.mode, RunMode::Version);
  // With no arguments at all the parser asks for the help text and reports success, unlike "-4"
  // alone, which is refused for lack of an archive name.
  const ParsedCommandLine none = parse({});
  EXPECT_TRUE(none.ok);
  EXPECT_EQ(none.options.mode, RunMode::Help);
}

TEST(CommandLine, QuietVerboseAndMemberNames) {
  const ParsedCommandLine q = parse({"-q", "-x", "a.nvk", "d/x", "*.md"});
  ASSERT_TRUE(q.ok) << q.error;
  EXPECT_TRUE(q.options.quiet);
  EXPECT_FALSE(q.options.verbose);
  EXPECT_EQ(q.options.files, (std::vector<std::string>{"d/x", "*.md"}));
  const ParsedCommandLine v = parse({"--verbose", "-lq", "a.nvk", "f"});
  ASSERT_TRUE(v.ok) << v.error;
  EXPECT_TRUE(v.options.verbose);
  EXPECT_TRUE(v.options.quiet);
  EXPECT_EQ(v.options.mode, RunMode::List);
  EXPECT_EQ(v.options.files, std::vector<std::string>{"f"});
  EXPECT_TRUE(parse({"--quiet", "-t", "a.nvk", "f"}).options.quiet);
}

// A command line and the whole message it must produce, final newline included, so rewording a
// message in the parser means changing its row here.
struct ErrorCase {
  std::vector<std::string> args;
  std::string message;
};

class ParseErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// Both variables are left null here, so each message comes from the arguments alone.
TEST_P(ParseErrorTest, IsRefusedWithItsMessage) {
  const ParsedCommandLine p = parse(GetParam().args);
  EXPECT_FALSE(p.ok);
  EXPECT_EQ(p.error, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseErrorTest,
    ::testing::Values(
        ErrorCase{{"-z", "a.nvk"}, "nuvok: Bad option -z (use -0 to -9, or --help)\n"},
        ErrorCase{{"-", "a.nvk"}, "nuvok: Bad option -  (use -0 to -9, or --help)\n"},
        ErrorCase{{"-\x01", "a.nvk"}, "nuvok: Bad option -  (use -0 to -9, or --help)\n"},
        ErrorCase{{"-lz", "a.nvk"}, "nuvok: Bad option -z (use -0 to -9, or --help)\n"},
        ErrorCase{{"--frobnicate", "a.nvk"}, "nuvok: Bad option --frobnicate (use -0 to -9, or --help)\n"},
        ErrorCase{{"--list=x", "a.nvk"}, "nuvok: option --list takes no value\n"},
        ErrorCase{{"-cx", "a.nvk"}, "nuvok: -c and -x cannot be given together\n"},
        ErrorCase{{"-l", "a.nvk", "--test"}, "nuvok: -l and -t cannot be given together\n"},
        ErrorCase{{"-4"}, "nuvok: no archive name given (see nuvok --help)\n"},
        ErrorCase{{"-x", "--", }, "nuvok: no archive name given (see nuvok --help)\n"},
        ErrorCase{{"a.nvk", "-C"}, "nuvok: option -C needs a directory name\n"},
        ErrorCase{{"a.nvk", "--directory"}, "nuvok: option --directory needs a directory name\n"},
        ErrorCase{{"a.nvk", "--memory-limit"}, "nuvok: option --memory-limit needs a size\n"},
        ErrorCase{{"--memory-limit", "lots", "a.nvk"},
                  "nuvok: --memory-limit: not a memory size: 'lots' (give bytes, or a number with K, M or G)\n"},
        ErrorCase{{"a.nvk", "--threads"}, "nuvok: option --threads needs a number\n"},
        ErrorCase{{"--threads", "0", "a.nvk"},
                  "nuvok: --threads: not a thread count: '0' (give a number from 1 to 64)\n"},
        ErrorCase{{"--threads=65", "a.nvk"},
                  "nuvok: --threads: not a thread count: '65' (give a number from 1 to 64)\n"},
        ErrorCase{{"--threads=", "a.nvk"}, "nuvok: --threads: not a thread count: '' (give a number from 1 to 64)\n"},
        ErrorCase{{"--threads", "two", "a.nvk"},
                  "nuvok: --threads: not a thread count: 'two' (give a number from 1 to 64)\n"}));

TEST(CommandLine, MemoryLimitFromTheEnvironmentYieldsToTheOption) {
  EXPECT_EQ(parse({"a.nvk"}, "64M").options.memoryLimit, 64LL << 20);
  EXPECT_EQ(parse({"--memory-limit", "1G", "a.nvk"}, "64M").options.memoryLimit, 1LL << 30);
  const ParsedCommandLine bad = parse({"a.nvk"}, "64Q");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.error, "nuvok: NUVOK_MEMORY_LIMIT: not a memory size: '64Q' (give bytes, or a number with K, M or G)\n");
  // A wrong variable does not matter when the option is given.
  EXPECT_TRUE(parse({"--memory-limit", "1G", "a.nvk"}, "64Q").ok);
}

TEST(CommandLine, ThreadsFromTheEnvironmentYieldToTheOption) {
  EXPECT_EQ(parse({"a.nvk"}, nullptr, "1").options.threads, 1);
  EXPECT_EQ(parse({"a.nvk"}, "64M", "2").options.threads, 2);
  EXPECT_EQ(parse({"--threads", "4", "a.nvk"}, nullptr, "1").options.threads, 4);
  EXPECT_EQ(parse({"a.nvk"}).options.threads, 0);
  const ParsedCommandLine bad = parse({"a.nvk"}, nullptr, "0");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.error, "nuvok: NUVOK_THREADS: not a thread count: '0' (give a number from 1 to 64)\n");
  // A wrong variable does not matter when the option is given, nor for --help.
  EXPECT_TRUE(parse({"--threads=2", "a.nvk"}, nullptr, "many").ok);
  EXPECT_TRUE(parse({"--help"}, nullptr, "many").ok);
  // Each variable is read for its own option only.
  EXPECT_EQ(parse({"--threads", "2", "a.nvk"}, "64Q", "2").error,
            "nuvok: NUVOK_MEMORY_LIMIT: not a memory size: '64Q' (give bytes, or a number with K, M or G)\n");
  EXPECT_EQ(parse({"--memory-limit", "1G", "a.nvk"}, "64M", "x").error,
            "nuvok: NUVOK_THREADS: not a thread count: 'x' (give a number from 1 to 64)\n");
}

// An empty variable is refused as the empty option value is, naming the
// variable; it does not matter when the option is given.
struct EmptyVariableCase {
  const char* memoryLimit;
  const char* threads;
  std::vector<std::string> args;
  std::string error;  // empty: accepted
};

class EmptyVariableTest : public ::testing::TestWithParam<EmptyVariableCase> {};

TEST_P(EmptyVariableTest, IsRefusedLikeTheEmptyOption) {
  const EmptyVariableCase& c = GetParam();
  const ParsedCommandLine r = parse(c.args, c.memoryLimit, c.threads);
  EXPECT_EQ(r.ok, c.error.empty());
  EXPECT_EQ(r.error, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Variables, EmptyVariableTest,
    ::testing::Values(
        EmptyVariableCase{"", nullptr, {"a.nvk"},
                          "nuvok: NUVOK_MEMORY_LIMIT: not a memory size: '' (give bytes, or a number with K, M or G)\n"},
        EmptyVariableCase{nullptr, "", {"a.nvk"},
                          "nuvok: NUVOK_THREADS: not a thread count: '' (give a number from 1 to 64)\n"},
        EmptyVariableCase{nullptr, nullptr, {"--memory-limit=", "a.nvk"},
                          "nuvok: --memory-limit: not a memory size: '' (give bytes, or a number with K, M or G)\n"},
        EmptyVariableCase{"", "", {"--memory-limit", "1G", "--threads", "2", "a.nvk"}, ""}));

struct ThreadCountCase {
  std::string text;
  int threads;  // 0: refused
};

class ThreadCountTest : public ::testing::TestWithParam<ThreadCountCase> {};

TEST_P(ThreadCountTest, Reads) {
  // No row expects -1, so the last check can tell an untouched output from a written one: a
  // refused text must leave threads as it was.
  int threads = -1;
  EXPECT_EQ(parseThreadCount(GetParam().text, threads), GetParam().threads != 0) << GetParam().text;
  EXPECT_EQ(threads, GetParam().threads != 0 ? GetParam().threads : -1) << GetParam().text;
}

// Leading zeros do not mean octal: "064" is 64, not 52. Signs, spaces and trailing letters are
// refused instead of skipped. The twenty-digit number exceeds even 64 bits, so it must be refused
// and not wrap round to some small count.
INSTANTIATE_TEST_SUITE_P(Cases, ThreadCountTest,
                         ::testing::Values(ThreadCountCase{"1", 1}, ThreadCountCase{"2", 2}, ThreadCountCase{"64", 64},
                                           ThreadCountCase{"064", 64}, ThreadCountCase{"0", 0},
                                           ThreadCountCase{"65", 0}, ThreadCountCase{"1000", 0},
                                           ThreadCountCase{"-2", 0}, ThreadCountCase{"+2", 0},
                                           ThreadCountCase{"2 ", 0}, ThreadCountCase{" 2", 0},
                                           ThreadCountCase{"2x", 0}, ThreadCountCase{"", 0},
                                           ThreadCountCase{"99999999999999999999", 0}));

// The bytes field matters only when ok is true; refused rows just put 0 there.
struct SizeCase {
  std::string text;
  bool ok;
  int64_t bytes;
};

class MemorySizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(MemorySizeTest, Reads) {
  int64_t bytes = -1;
  EXPECT_EQ(parseMemorySize(GetParam().text, bytes), GetParam().ok) << GetParam().text;
  if (GetParam().ok) {
    EXPECT_EQ(bytes, GetParam().bytes) << GetParam().text;
  }
}

// Suffixes work in either case, and K, KiB and the like all count by 1024, so 2MB is 2097152. The
// last two rows overflow in different places: the twenty digits do not fit an int64_t by
// themselves, while 9000000000 does but passes its limit once multiplied by 2^30, giving about
// 9.66e18 against 9.22e18.
INSTANTIATE_TEST_SUITE_P(Cases, MemorySizeTest,
                         ::testing::Values(SizeCase{"1000", true, 1000}, SizeCase{"512K", true, 512 * 1024},
                                           SizeCase{"512kib", true, 512 * 1024}, SizeCase{"2MB", true, 2 << 20},
                                           SizeCase{"3g", true, 3LL << 30}, SizeCase{"0", false, 0},
                                           SizeCase{"", false, 0}, SizeCase{"M", false, 0},
                                           SizeCase{"12X", false, 0}, SizeCase{"1.5G", false, 0},
                                           SizeCase{"-5M", false, 0}, SizeCase{"5 M", false, 0},
                                           SizeCase{"99999999999999999999", false, 0},
                                           SizeCase{"9000000000G", false, 0}));

TEST(Usage, ListsEveryOptionAndTheMemoryOfEveryLevel) {
  const std::string text = usageText();
  for (const char* option : {"-c, --create", "-x, --extract", "-l, --list", "-t, --test", "-C, --directory DIR",
                             "--null", "--memory-limit SIZE", "NUVOK_MEMORY_LIMIT", "--threads N", "NUVOK_THREADS",
                             "--bare", "-h, --help", "-V, --version", "      --  ", "-q, --quiet", "-v, --verbose",
                             "-x [-C DIR] ARCHIVE [NAME...]"})
    EXPECT_NE(text.find(option), std::string::npos) << option;
  for (int level = 0; level <= 9; ++level) {
    const std::string row = "  -" + std::to_string(level) + "  ";
    const size_t at = text.find("\n" + row);
    ASSERT_NE(at, std::string::npos) << row;
    EXPECT_NE(text.find(formatMiB(levelMemory(level)), at), std::string::npos) << row;
  }
  EXPECT_NE(text.find("--threads 1 (or NUVOK_THREADS=1) keeps compression on one thread."), std::string::npos);
  EXPECT_EQ(text.find("Windows"), std::string::npos);
  EXPECT_EQ(text.find("more <"), std::string::npos);
}

}  // namespace
}  // namespace nuvok
