#pragma once
// Helpers shared by the tests: scratch directories and running the binary.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace nuvok::test {

// A fresh empty directory under the system's temporary directory, removed
// with its contents when the object goes away.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct RunResult {
  int exitStatus;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `command` through the shell in directory `dir`, with `input` on its
// standard input; captures both output streams.
RunResult runIn(const std::string& dir, const std::string& command, const std::string& input = "");

// Runs the nuvok binary (copied into `dir` on first use, so that it finds
// dictionary files placed beside it) with the given arguments.
RunResult runNuvok(const std::string& dir, const std::vector<std::string>& args, const std::string& input = "");

// Starts the nuvok binary (copied into `dir` on first use) in `dir` without
// waiting for it: standard input and output are /dev/null, standard error
// goes to `errorFile` in `dir` (created) or to /dev/null when it is empty.
int spawnNuvok(const std::string& dir, const std::vector<std::string>& args, const std::string& errorFile = "");

// Exit status of a finished child; 1000 + n when signal n killed it (the
// program is to end on its own, with 128 + n, after cleaning up).
int waitStatus(int pid);

void sleepOneMillisecond();

// Polls every millisecond until `ready` holds (true) or about 20 seconds
// passed (false).
template <class F>
bool waitFor(F ready) {
  for (int i = 0; i < 20000; ++i) {
    if (ready()) return true;
    sleepOneMillisecond();
  }
  return false;
}

// The names in `dir` (without "." and "..").
std::vector<std::string> directoryEntries(const std::string& dir);

// `size` pseudo-random lower-case bytes (from `seed`) that begin "MZ", so
// that they are stored without the word transform.
std::string mzFile(size_t size, unsigned seed = 1);

// Threads of this process now (the entries of /proc/self/task).
int threadsNow();

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool filesEqual(const std::string& a, const std::string& b);
std::string shellQuote(const std::string& s);

// Checks what a run left in `dir`: each of `present` exists ("path"), or
// holds exactly the given bytes ("path=bytes"); none of `absent` exists
// (links are not followed).
void expectPaths(const ScratchDir& dir, const std::vector<std::string>& present, const std::vector<std::string>& absent);

// Paths of the test data in the repository (tests/data/): reference
// archives, their samples and the corpus excerpts.
std::string dataPath(const std::string& relative);

// Where two byte strings first differ, for failure messages: "none", or the
// offset and both sizes.
std::string firstDifference(const std::string& a, const std::string& b);

// The (size, name) of each header line of an archive's bytes.
std::vector<std::pair<int64_t, std::string>> headerEntries(const std::string& archive);

// Checks that `archive` in `dir` ends with a valid integrity record whose
// entries give, for each header line, the size, hash, mode and time of the
// file of that name in `dir`.
void expectRecordDescribes(const ScratchDir& dir, const std::string& archive);

// Runs nuvok in `dir` with `args`, which create `archive` there, and checks
// that it succeeds, that the archive up to its integrity record equals the
// file at `referencePath` byte for byte, and that the record describes the
// archived files (a fatal failure otherwise: wrap the call in
// ASSERT_NO_FATAL_FAILURE to stop the test there).
void expectArchiveMatches(const ScratchDir& dir, const std::vector<std::string>& args, const std::string& archive,
                          const std::string& referencePath);

// Lays out `dir` for the reference archives: every sample file, and the
// reference dictionary beside the program in place of the built-in one.
void prepareGoldenDir(const ScratchDir& dir);

}  // namespace nuvok::test
