// The command line, the archive header and the per-file messages, as a user
// meets them, through the built binary in fresh scratch directories.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/e2e/terminal_run.h"
#include "tests/support/test_support.h"

namespace nuvok::test {
namespace {

// compare() clamps the count to the length of s, so a string shorter than the prefix gives false
// and never throws.
bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// symlink_status does not follow links, so a dangling symbolic link counts as existing.
bool exists(const std::string& path) { return std::filesystem::exists(std::filesystem::symlink_status(path)); }

// An "MZ" file goes through the pass-through filter, so its stored bytes are
// the file's own whatever the word transform does.
std::string mzFile(size_t size) {
  // The size must be at least 2, since the first two bytes are overwritten below. The content
  // depends only on position, so equal sizes give equal files and a shorter file is a prefix of a
  // longer one; the unpacking test relies on both.
  std::string s(size, 'x');
  // 7 and 26 share no factor, so the letters run through the whole alphabet before repeating: a,
  // h, o, v, c and so on. With the first two replaced, a file starts "MZovc".
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7) % 26);
  s[0] = 'M';
  s[1] = 'Z';
  return s;
}

// On a terminal; with standard input a pipe or a file, plain nuvok is the
// stream filter (tests/e2e/stream_mode_test.cpp).
TEST(CommandLine, NoArgumentsPrintsTheUsageOfHelp) {
  ScratchDir dir;
  const RunResult r = runOnTerminal(dir.path(), {});
  EXPECT_EQ(r.exitStatus, 0);
  // Comparing with a real --help run keeps the usage text out of this test, so rewording the help
  // does not break it.
  EXPECT_EQ(r.out, runNuvok(dir.path(), {"--help"}).out);
  EXPECT_NE(r.out.find("default -4"), std::string::npos) << r.out;
  EXPECT_FALSE(exists(dir.file("temp_ZNTW_dict1.dic")));
}

// One option together with the whole of standard error expected for it, compared exactly, trailing
// newline included.
struct BadOptionCase {
  const char* option;
  const char* message;
};

class BadOptionTest : public ::testing::TestWithParam<BadOptionCase> {};

// The option is followed by an archive name and an input, so the command line is otherwise one
// that would create an archive. The two missing files show that the option is judged before the
// archive or the dictionary is written.
TEST_P(BadOptionTest, RefusedBeforeAnythingIsWritten) {
  ScratchDir dir;
  const RunResult r = runNuvok(dir.path(), {GetParam().option, "a.nvk", "nuvok"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, GetParam().message);
  EXPECT_FALSE(exists(dir.file("a.nvk")));
  EXPECT_FALSE(exists(dir.file("temp_ZNTW_dict1.dic")));
}

// The message repeats the character after the dash, with a space in its place when there is none
// ("-") or when it is the byte 0x80. Hence the two spaces before the parenthesis in those cases,
// while 0x7f comes through unchanged.
INSTANTIATE_TEST_SUITE_P(Options, BadOptionTest,
                         ::testing::Values(BadOptionCase{"-z", "nuvok: Bad option -z (use -0 to -9, or --help)\n"},
                                           BadOptionCase{"-", "nuvok: Bad option -  (use -0 to -9, or --help)\n"},
                                           BadOptionCase{"-\x7f", "nuvok: Bad option -\x7f (use -0 to -9, or --help)\n"},
                                           BadOptionCase{"-\x80", "nuvok: Bad option -  (use -0 to -9, or --help)\n"}));

TEST(CommandLine, OnlyTheSecondCharacterOfTheOptionCounts) {
  ScratchDir dir;
  writeFile(dir.file("e"), "");
  ASSERT_EQ(runNuvok(dir.path(), {"-45", "a.nvk", "e"}).exitStatus, 0);
  // The level is read from the 4 and the 5 is dropped; the magic line "nuvok -4" with its CR LF is
  // exactly 10 bytes.
  EXPECT_EQ(readFile(dir.file("a.nvk")).substr(0, 10), "nuvok -4\r\n");
}

TEST(CommandLine, OptionIsIgnoredWhenUnpacking) {
  ScratchDir dir;
  writeFile(dir.file("f"), mzFile(100));
  ASSERT_EQ(runNuvok(dir.path(), {"-2", "a.nvk", "f"}).exitStatus, 0);
  // With the original moved away, the next run has to extract f; left in place, it would only be
  // compared with the archive.
  std::filesystem::rename(dir.file("f"), dir.file("f.orig"));
  const RunResult r = runNuvok(dir.path(), {"-7", "a.nvk"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_TRUE(filesEqual(dir.file("f"), dir.file("f.orig")));
}

TEST(Archive, OneEmptyFileNamedA) {
  ScratchDir dir;
  writeFile(dir.file("a"), "");
  const RunResult r = runNuvok(dir.path(), {"a.nvk", "a"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::string archive = readFile(dir.file("a.nvk"));
  // The 16 bytes are 10 of magic line, 5 for the entry (size, tab, name, CR LF) and the 0x1a
  // terminator. The magic line also shows that level 4 applies when no option is given. What
  // follows the header is not checked here.
  EXPECT_EQ(archive.substr(0, 16), std::string("nuvok -4\r\n0\ta\r\n\x1a", 16));
}

TEST(Archive, NoFilesGivesMagicLineTerminatorAndFlushByte) {
  ScratchDir dir;
  // The third argument is the standard input: a single empty line, which ends the list of names at
  // once.
  const RunResult r = runNuvok(dir.path(), {"--bare", "a.nvk"}, "\n");
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  // The length 12 is given explicitly because the last byte is a NUL, which would otherwise end
  // the literal early. It is 10 bytes of magic line, the terminator and one flush byte, the same
  // 12 the statistics line reports.
  EXPECT_EQ(readFile(dir.file("a.nvk")), std::string("nuvok -4\r\n\x1a\0", 12));
  // Standard input is no terminal here: no prompt, and the notice of the empty archive.
  EXPECT_EQ(r.out.find("Enter names"), std::string::npos);
  EXPECT_EQ(r.err, "nuvok: a.nvk holds no files\n");
  EXPECT_EQ(r.out, "0 -> 12\n");
  EXPECT_EQ(r.out.find("bpc"), std::string::npos);
}

TEST(Archive, LevelZeroStoresTypeByteAndBytesWithoutFlush) {
  ScratchDir dir;
  const std::string content = mzFile(40);
  writeFile(dir.file("m"), content);
  ASSERT_EQ(runNuvok(dir.path(), {"--bare", "-0", "a.nvk", "m"}).exitStatus, 0);
  // The whole archive is compared, so any byte after the content would fail the test. After the
  // 0x1a terminator come the type byte 0x02 and the 40 bytes exactly as they are in the file.
  EXPECT_EQ(readFile(dir.file("a.nvk")), "nuvok -0\r\n40\tm\r\n\x1a\x02" + content);
}

// Without --bare the same archive is followed by its integrity record, and
// nothing before the record changes.
TEST(Archive, RecordFollowsTheBareArchive) {
  for (const char* level : {"-0", "-4"}) {
    ScratchDir dir;
    writeFile(dir.file("m"), mzFile(40));
    writeFile(dir.file("e"), "");
    ASSERT_EQ(runNuvok(dir.path(), {"--bare", level, "bare.nvk", "m", "e"}).exitStatus, 0);
    ASSERT_EQ(runNuvok(dir.path(), {level, "full.nvk", "m", "e"}).exitStatus, 0);
    const std::string bare = readFile(dir.file("bare.nvk"));
    const std::string full = readFile(dir.file("full.nvk"));
    // This is fatal because the checks below cut full at bare.size(), and substr throws when the
    // start lies past the end.
    ASSERT_GT(full.size(), bare.size()) << level;
    EXPECT_EQ(full.substr(0, bare.size()), bare) << level;
    EXPECT_EQ(full.substr(bare.size(), 3), "\xff\xff\xff") << level;
    // A fatal failure inside a helper returns only from the helper; the wrapper makes it end this
    // test as well.
    ASSERT_NO_FATAL_FAILURE(expectRecordDescribes(dir, "full.nvk"));
  }
}

TEST(Archive, LevelNineRoundTrips) {
  ScratchDir dir;
  writeFile(dir.file("m"), mzFile(3000));
  const RunResult c = runNuvok(dir.path(), {"-9", "a.nvk", "m"});
  ASSERT_EQ(c.exitStatus, 0) << c.err;
  std::filesystem::rename(dir.file("m"), dir.file("m.orig"));
  const RunResult x = runNuvok(dir.path(), {"a.nvk"});
  ASSERT_EQ(x.exitStatus, 0) << x.err;
  EXPECT_TRUE(filesEqual(dir.file("m"), dir.file("m.orig")));
}

TEST(Archive, StatisticsLineShowsAccountedMemory) {
  // Level 1: history 1 MiB, main map 4 MiB + 176, run maps 128 KiB + 192,
  // match table 512 KiB, mixer 8,832,024, refiners 21,643,776 bytes.
  const long long level1 = (1 << 20) + (1 << 22) + 176 + 2 * (1 << 15) + (1 << 16) + 192 + (1 << 19) + 8832024LL +
                           21643776LL;
  ScratchDir dir;
  writeFile(dir.file("m"), mzFile(20000));
  const RunResult r = runNuvok(dir.path(), {"-1", "a.nvk", "m"});
  ASSERT_EQ(r.exitStatus, 0);
  // The sum is 36,374,408 bytes, and the integer division drops the remainder: 35521 Kb is
  // expected.
  EXPECT_NE(r.out.find(", " + std::to_string(level1 / 1024) + " Kb\n"), std::string::npos) << r.out;
}

TEST(Archive, SameOrderKeyKeepsTheOrderNamed) {
  ScratchDir dir;
  for (const char* n : {"c", "a", "b"}) writeFile(dir.file(n), mzFile(10));
  ASSERT_EQ(runNuvok(dir.path(), {"-0", "a.nvk", "c", "a", "b"}).exitStatus, 0);
  // Alphabetical order would put a first; the header must list c, a, b as on the command line.
  EXPECT_TRUE(startsWith(readFile(dir.file("a.nvk")), "nuvok -0\r\n10\tc\r\n10\ta\r\n10\tb\r\n\x1a"));
}

// One run meets each outcome: identical, changed, shorter and longer files, and one that is
// missing and so extracted. Only the middle three count as failures, which gives "3 of 5".
TEST(Unpack, ComparesExistingFilesAndCreatesMissingOnes) {
  ScratchDir dir;
  writeFile(dir.file("same"), mzFile(5000));
  writeFile(dir.file("changed"), mzFile(5000));
  writeFile(dir.file("shorter"), mzFile(5000));
  writeFile(dir.file("longer"), mzFile(5000));
  writeFile(dir.file("gone"), mzFile(300));
  ASSERT_EQ(runNuvok(dir.path(), {"-1", "a.nvk", "same", "changed", "shorter", "longer", "gone"}).exitStatus, 0);
  std::string c = readFile(dir.file("changed"));
  // Two bytes are changed so that the test can tell that only the first difference is reported.
  // Flipping the lowest bit turns the 'y' (121) at offset 100 into 'x' (120), so the expected line
  // reads file=120 archive=121.
  c[100] ^= 1;
  c[200] ^= 1;
  writeFile(dir.file("changed"), c);
  writeFile(dir.file("shorter"), mzFile(5000).substr(0, 4000));
  writeFile(dir.file("longer"), mzFile(5000) + "!");
  std::filesystem::rename(dir.file("gone"), dir.file("gone.orig"));

  const RunResult r = runNuvok(dir.path(), {"a.nvk"});
  // Three files differ from their stored copies: the run says so and fails.
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_EQ(r.err, "nuvok: 3 of 5 files not extracted or not identical\n");
  EXPECT_NE(r.out.find("5000\tsame: identical  \n"), std::string::npos) << r.out;
  const std::string differ = "differ at 100: file=" + std::to_string(static_cast<unsigned char>(c[100])) +
                             " archive=" + std::to_string(static_cast<unsigned char>(c[100] ^ 1)) + "\n";
  EXPECT_NE(r.out.find(differ), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("differ at 200"), std::string::npos);
  // The file on disk ends after offsets 0 to 3999, so the first mismatch is at 4000, where -1
  // stands for the end of the file.
  EXPECT_NE(r.out.find("differ at 4000: file=-1 archive="), std::string::npos);
  EXPECT_NE(r.out.find("5000\tlonger: file is longer\n"), std::string::npos);
  EXPECT_NE(r.out.find("300\tgone: extracted  \n"), std::string::npos);
  EXPECT_TRUE(filesEqual(dir.file("gone"), dir.file("gone.orig")));
}

TEST(Unpack, NotAnArchive) {
  ScratchDir dir;
  writeFile(dir.file("junk"), "hello\n");
  const RunResult r = runNuvok(dir.path(), {"junk"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "nuvok: junk: not a nuvok file\n");
}

TEST(Unpack, HeaderWithoutTerminatorIsIncomplete) {
  ScratchDir dir;
  // The magic line is valid and one entry is listed, but the 0x1a that closes the list is absent.
  // The file is therefore reported as incomplete and not as foreign, unlike the junk file above.
  writeFile(dir.file("a.nvk"), "nuvok -4\r\n5\tx\r\n");
  const RunResult r = runNuvok(dir.path(), {"a.nvk"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "nuvok: Archive a.nvk is incomplete\n");
}

TEST(Create, NamesFromStandardInputEndOnlyAtATrulyEmptyLine) {
  ScratchDir dir;
  for (const char* n : {"f1", "f2", "f3"}) writeFile(dir.file(n), mzFile(10));
  // A line holding a carriage return is a refused name, not the end of the list.
  const RunResult r = runNuvok(dir.path(), {"-0", "a.nvk"}, "f1\n\r\nf2\n\nf3\n");
  EXPECT_EQ(r.exitStatus, 1);
  // substr(10) skips the magic line. The terminator straight after f2 proves that the empty line
  // ended the list before f3, and that the refused name left no entry although it made the run
  // fail.
  EXPECT_TRUE(startsWith(readFile(dir.file("a.nvk")).substr(10), "10\tf1\r\n10\tf2\r\n\x1a"));
  // A last line without its newline is a name too.
  ASSERT_EQ(runNuvok(dir.path(), {"-0", "b.nvk"}, "f2\nf3").exitStatus, 0);
  EXPECT_TRUE(startsWith(readFile(dir.file("b.nvk")).substr(10), "10\tf2\r\n10\tf3\r\n\x1a"));
}

TEST(Create, UnopenableAndUnstorableNamesAreLeftOut) {
  ScratchDir dir;
  writeFile(dir.file("ok"), mzFile(10));
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so the
  // run has to recognise it by its type.
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  writeFile(dir.file("new\nline"), mzFile(10));
  const std::string longName(505, 'n');
  writeFile(dir.file(longName), mzFile(10));
  const RunResult r = runNuvok(dir.path(), {"-0", "a.nvk", "missing", "fifo", "new\nline", longName, "ok"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("nuvok: missing: cannot open: No such file or directory, left out\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nuvok: fifo: a FIFO, left out\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("line feed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("too long"), std::string::npos) << r.err;
  // The summary must be the last line and start on a line of its own. Four of the five names are
  // refused, yet the archive is still written with the remaining one.
  EXPECT_TRUE(r.err.ends_with("\nnuvok: 4 inputs left out of a.nvk\n")) << r.err;
  EXPECT_TRUE(startsWith(readFile(dir.file("a.nvk")).substr(10), "10\tok\r\n\x1a"));
}

TEST(Create, ExistingArchiveNameIsNeverTruncated) {
  ScratchDir dir;
  writeFile(dir.file("m"), mzFile(10));
  // The link points into a directory that does not exist, so a check that follows links would take
  // a.nvk for a free name. The run must fail and create nothing at the target.
  ASSERT_EQ(symlink("nowhere/target", dir.file("a.nvk").c_str()), 0);
  const RunResult r = runNuvok(dir.path(), {"a.nvk", "m"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_FALSE(exists(dir.file("nowhere")));
}

// The sizes of the input files for one run; their total is what must be refused.
struct TooLargeCase {
  std::vector<long long> sizes;
};

class TooLargeTest : public ::testing::TestWithParam<TooLargeCase> {};

TEST_P(TooLargeTest, TotalsOfTwoGigabytesAreRefused) {
  ScratchDir dir;
  std::vector<std::string> args = {"-0", "a.nvk"};
  int i = 0;
  for (long long size : GetParam().sizes) {
    const std::string name = "big" + std::to_string(i++);
    writeFile(dir.file(name), "MZ");
    // Growing the file this way keeps the "MZ" at its start and reads as zeros after it, without
    // filling the disk with gigabytes of data.
    ASSERT_EQ(truncate(dir.file(name).c_str(), size), 0);  // sparse
    args.push_back(name);
  }
  const RunResult r = runNuvok(dir.path(), args);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "nuvok: File sizes must total less than 2 gigabytes\n");
  // The header that ends in its error line is left in no file: not under
  // the archive's name, where the next run would take it for an archive,
  // nor under a temporary name.
  for (const std::string& name : directoryEntries(dir.path()))
    EXPECT_TRUE(name.rfind("big", 0) == 0 || name == "nuvok" || name == "temp_ZNTW_dict1.dic") << name;
  // The same command again meets no stub: the same refusal.
  EXPECT_EQ(runNuvok(dir.path(), args).err, r.err);
}

// Both cases total exactly 2^31 bytes, the smallest total refused. In the second, each file is
// only half of that, so the sum has to be checked and not just the single sizes.
INSTANTIATE_TEST_SUITE_P(Sizes, TooLargeTest,
                         ::testing::Values(TooLargeCase{{2147483648LL}},
                                           TooLargeCase{{1073741824LL, 1073741824LL}}));

TEST(Create, DictionaryFileIsWrittenOnceAndNeverReplaced) {
  ScratchDir dir;
  writeFile(dir.file("m"), mzFile(10));
  ASSERT_EQ(runNuvok(dir.path(), {"-0", "a.nvk", "m"}).exitStatus, 0);
  const std::string written = readFile(dir.file("temp_ZNTW_dict1.dic"));
  // The first non-digit is at index 5, so the dictionary file opens with exactly five digits.
  EXPECT_EQ(written.substr(0, 6).find_first_not_of("0123456789"), 5u);
  // The replacement differs from what the program wrote, so the second run must notice it: it
  // names the file on standard error, still succeeds and leaves the content alone.
  writeFile(dir.file("temp_ZNTW_dict1.dic"), "00000\nmine\n");
  const RunResult r = runNuvok(dir.path(), {"-0", "b.nvk", "m"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_NE(r.err.find("temp_ZNTW_dict1.dic"), std::string::npos);
  EXPECT_EQ(readFile(dir.file("temp_ZNTW_dict1.dic")), "00000\nmine\n");
}

}  // namespace
}  // namespace nuvok::test
