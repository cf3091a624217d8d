// Runs of the main flow in this process, each on its own coding context,
// compared with what the program makes in a process of its own: one run
// after another, and two at once on two threads. A context that kept
// anything of an earlier run, or shared anything with another context,
// would make a different archive.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/platform.h"
#include "data/builtin_dictionary.h"
#include "frontend/archiver.h"
#include "archive/coding_context.h"
#include "tests/support/test_support.h"

namespace nuvok::test {
namespace {

// Words of the built-in dictionary (after its 13 header lines).
std::vector<std::string> builtinWords(size_t count) {
  const std::string text(reinterpret_cast<const char*>(builtinDictionary), builtinDictionarySize);
  std::vector<std::string> words;
  size_t start = 0;
  for (int line = 0; start < text.size() && words.size() < count; ++line) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(start, end - start);
    if (!word.empty() && word.back() == '\r') word.pop_back();
    if (line >= 13 && !word.empty()) words.push_back(word);
    start = end + 1;
  }
  return words;
}

// Prose-like text of dictionary words in sentences (so that detection picks
// the word transform), from a fixed pseudo-random sequence.
std::string proseText(uint32_t seed, size_t size) {
  const std::vector<std::string> words = builtinWords(400);
  std::string text;
  uint32_t x = seed;
  int inSentence = 0;
  while (text.size() < size) {
    x = x * 1103515245u + 12345u;
    std::string word = words[(x >> 8) % words.size()];
    if (inSentence == 0 && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 32);
    text += word;
    if (++inSentence > 4 + static_cast<int>((x >> 20) % 9)) {
      text += (x >> 28) % 5 == 0 ? ".\n" : ". ";
      inSentence = 0;
    } else {
      text += (x >> 29) == 0 ? ", " : " ";
    }
  }
  return text;
}

// Bytes of a file that starts with "MZ" and is otherwise a skewed
// pseudo-random mix (a filter type of its own).
std::string binaryBytes(uint32_t seed, size_t size) {
  std::string bytes = "MZ";
  uint32_t x = seed;
  while (bytes.size() < size) {
    x = x * 1664525u + 1013904223u;
    bytes.push_back(static_cast<char>((x >> 24) & ((x >> 20) & 1 ? 0x0F : 0xFF)));
  }
  return bytes;
}

// For the lifetime of the object: the program directory is `dir` (where the
// program's copy stands), the current directory is `dir`, and standard
// output goes nowhere (the runs print their progress there).
class InProcessRuns {
 public:
  explicit InProcessRuns(const std::string& dir)
      : moduleDirectory_(dir + "/"), cwd_(open(".", O_RDONLY | O_DIRECTORY)) {
    overrideModuleDirectory(&moduleDirectory_);
    EXPECT_EQ(chdir(dir.c_str()), 0);
    std::fflush(stdout);
    savedStdout_ = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~InProcessRuns() {
    std::fflush(stdout);
    dup2(savedStdout_, 1);
    close(savedStdout_);
    EXPECT_EQ(fchdir(cwd_), 0);
    close(cwd_);
    overrideModuleDirectory(nullptr);
  }

 private:
  std::string moduleDirectory_;
  int cwd_;
  int savedStdout_ = -1;
};

// One invocation of the main flow on a fresh context of its own.
int runInProcess(std::vector<std::string> args) {
  args.insert(args.begin(), "nuvok");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto context = std::make_unique<CodingContext>();
  return runArchiver(*context, static_cast<int>(args.size()), argv.data());
}

// An archive to make: the level, the files in it, and its name.
struct ArchiveCase {
  std::string level;
  std::vector<std::string> files;
  std::string name;
};

std::vector<std::string> argumentsOf(const ArchiveCase& c, const std::string& prefix) {
  std::vector<std::string> args = {c.level, prefix + c.name};
  args.insert(args.end(), c.files.begin(), c.files.end());
  return args;
}

class CodingContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir_.file("story.txt"), proseText(7, 60000));
    writeFile(dir_.file("notes.txt"), proseText(99, 40000));
    writeFile(dir_.file("image.bin"), binaryBytes(3, 50000));
    // What the program makes of each, in a process of its own; the first
    // run also writes the dictionary file that every later run finds.
    for (const ArchiveCase& c : cases_) {
      const RunResult r = runNuvok(dir_.path(), argumentsOf(c, "program-"));
      ASSERT_EQ(r.exitStatus, 0) << r.err;
      if (c.files[0] == "story.txt") {
        ASSERT_NE(r.out.find("(text)"), std::string::npos) << "not word-filtered";
      }
    }
  }

  std::string archive(const std::string& name) const { return readFile(dir_.file(name)); }

  ScratchDir dir_;
  // Different levels and filters, so that no two runs share a table size.
  const std::vector<ArchiveCase> cases_ = {
      {"-2", {"story.txt", "image.bin"}, "a.nvk"},
      {"-3", {"image.bin", "notes.txt"}, "b.nvk"},
  };
};

TEST_F(CodingContextTest, RunsOneAfterAnotherMakeWhatTheProgramMakes) {
  {
    InProcessRuns runs(dir_.path());
    for (const ArchiveCase& c : cases_) ASSERT_EQ(runInProcess(argumentsOf(c, "first-")), 0) << c.name;
    // And once more in the other order: nothing of a run is left for the next.
    for (auto c = cases_.rbegin(); c != cases_.rend(); ++c)
      ASSERT_EQ(runInProcess(argumentsOf(*c, "again-")), 0) << c->name;
  }
  for (const ArchiveCase& c : cases_) {
    const std::string expected = archive("program-" + c.name);
    EXPECT_EQ(firstDifference(archive("first-" + c.name), expected), "none") << c.name;
    EXPECT_EQ(firstDifference(archive("again-" + c.name), expected), "none") << c.name;
  }
}

TEST_F(CodingContextTest, UnpackingInProcessGivesTheFilesBack) {
  ScratchDir out;
  for (const ArchiveCase& c : cases_)
    ASSERT_EQ(std::rename(dir_.file("program-" + c.name).c_str(), out.file(c.name).c_str()), 0);
  {
    InProcessRuns runs(dir_.path());
    ASSERT_EQ(chdir(out.path().c_str()), 0);
    for (const ArchiveCase& c : cases_) ASSERT_EQ(runInProcess({c.name}), 0) << c.name;
  }
  for (const std::string name : {"story.txt", "notes.txt", "image.bin"})
    EXPECT_TRUE(filesEqual(out.file(name), dir_.file(name))) << name;
}

// A fatal error (here: sizes that total 2 GB) ends the run with status 1 and
// leaves the archive as the program leaves it, but not the process: the next
// run on a fresh context is as good as ever.
TEST_F(CodingContextTest, AFatalErrorEndsTheRunNotTheProcess) {
  writeFile(dir_.file("big"), "MZ");
  ASSERT_EQ(truncate(dir_.file("big").c_str(), 2147483648LL), 0);  // sparse
  const RunResult r = runNuvok(dir_.path(), {"-1", "program-big.nvk", "big"});
  ASSERT_EQ(r.exitStatus, 1) << r.err;
  int status = -1;
  {
    InProcessRuns runs(dir_.path());
    status = runInProcess({"-1", "run-big.nvk", "big"});
    ASSERT_EQ(runInProcess(argumentsOf(cases_[0], "after-")), 0);
  }
  EXPECT_EQ(status, 1);
  EXPECT_EQ(firstDifference(archive("run-big.nvk"), archive("program-big.nvk")), "none");
  EXPECT_EQ(firstDifference(archive("after-" + cases_[0].name), archive("program-" + cases_[0].name)), "none");
}

TEST_F(CodingContextTest, TwoRunsAtOnceOnTwoThreadsMakeWhatTheProgramMakes) {
  int status[2] = {-1, -1};
  {
    InProcessRuns runs(dir_.path());
    std::latch start(2);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        status[i] = runInProcess(argumentsOf(cases_[i], "thread-"));
      });
    }
    for (std::thread& t : threads) t.join();
  }
  for (int i = 0; i < 2; ++i) {
    const ArchiveCase& c = cases_[i];
    EXPECT_EQ(status[i], 0) << c.name;
    EXPECT_EQ(firstDifference(archive("thread-" + c.name), archive("program-" + c.name)), "none") << c.name;
  }
}

}  // namespace
}  // namespace nuvok::test
