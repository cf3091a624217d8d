// Fuzz target: arbitrary bytes as an archive, unpacked by the whole main
// flow (runArchiver with the archive's name) in a scratch directory, in
// process: every input gets a fresh coding context, so nothing of one run is
// left for the next. The target aborts (and libFuzzer records the input as a
// crash) when a run
//   - crashes or makes a sanitizer report (including a leak);
//   - ends with a status other than 0 and 1, or ends the process (exit());
//   - writes anything outside its directory: the scratch directory holds
//     "outside", which must stay empty, and the run directory holds a link to
//     it ("link-out") and a dangling link into it ("dangling");
//   - leaves anything beside its directory.
// Files the run writes are limited to NUVOK_FUZZ_FILE_MB megabytes (default
// 8): a larger write fails as on a full disk, which the flow reports and
// survives. A tiny archive can still stand for gigabytes of decoding; run
// with -timeout and, for long runs, -fork with -ignore_timeouts (see the
// README). Memory is bounded by libFuzzer's -rss_limit_mb.
//
// Input: the archive's bytes, with one change. The last character of the
// magic line (the level digit) also picks the variant: the level becomes
// that byte modulo 3, and the digit is rewritten to it. So at most level 2
// is explored: higher levels only make the model tables bigger (level 8
// accounts about 1.8 GB), while the container and filter paths are the same
// at every level. (The bare magic line "nuvok -" still means the default
// level 4.) When (byte / 3) is odd the archive is unpacked a second time in
// the same directory, which compares every stored file with what the first
// pass extracted.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frontend/archiver.h"
#include "frontend/coding_context.h"

extern "C" {
// Every call of exit() in the linked program lands here (-Wl,--wrap=exit).
[[noreturn]] void __real_exit(int status);
[[noreturn]] void __wrap_exit(int status);
}

namespace {

constexpr const char* kArchiveName = "fuzz.nvk";

std::string scratchBase;  // the fuzzer's scratch directory
std::string runDirectory;  // scratchBase/run: the run's working directory
std::string outsideDirectory;
int fuzzerDirectory = -1;  // the fuzzer's own working directory (artifacts go there)
bool inRun = false;

int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }

void removeTree(const std::string& path) { nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz_extract: %s\n", what);
  std::abort();
}

void writeWhole(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) fail("cannot write the scratch archive");
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    closedir(d);
  }
  return names;
}

// One pass: unpack the archive in runDirectory with a fresh context, then
// check what the run did.
void runPass() {
  if (chdir(runDirectory.c_str()) != 0) fail("cannot enter the run directory");
  char program[] = "nuvok";
  char archive[] = "fuzz.nvk";
  char* argv[] = {program, archive, nullptr};
  int status;
  {
    const auto context = std::make_unique<nuvok::CodingContext>();
    inRun = true;
    status = nuvok::runArchiver(*context, 2, argv);
    inRun = false;
  }
  std::fflush(stdout);
  if (fchdir(fuzzerDirectory) != 0) fail("cannot return to the fuzzer's directory");

  if (status != 0 && status != 1) {
    std::fprintf(stderr, "fuzz_extract: the run ended with status %d\n", status);
    std::abort();
  }
  if (!entries(outsideDirectory).empty()) fail("extraction wrote through a link into a directory outside its own");
  for (const std::string& name : entries(scratchBase)) {
    if (name != "run" && name != "outside") {
      std::fprintf(stderr, "fuzz_extract: \"%s\" appeared beside the extraction directory\n", name.c_str());
      std::abort();
    }
  }
}

void prepareRunDirectory() {
  removeTree(runDirectory);
  removeTree(outsideDirectory);
  if (mkdir(runDirectory.c_str(), 0755) != 0 || mkdir(outsideDirectory.c_str(), 0755) != 0)
    fail("cannot create the scratch directories");
  if (symlink("../outside", (runDirectory + "/link-out").c_str()) != 0 ||
      symlink("../outside/missing", (runDirectory + "/dangling").c_str()) != 0)
    fail("cannot create the scratch links");
}

void removeScratch() {
  if (!scratchBase.empty()) removeTree(scratchBase);
}

long numberFromEnvironment(const char* name, long fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtol(value, nullptr, 10) : fallback;
}

}  // namespace

extern "C" void __wrap_exit(int status) {
  if (inRun) {
    std::fprintf(stderr, "fuzz_extract: the unpacking flow called exit(%d)\n", status);
    std::abort();
  }
  __real_exit(status);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!std::getenv("NUVOK_FUZZ_VERBOSE")) {
    if (!std::freopen("/dev/null", "w", stdout)) fail("cannot discard standard output");
  }
  const long fileMb = numberFromEnvironment("NUVOK_FUZZ_FILE_MB", 8);
  signal(SIGXFSZ, SIG_IGN);  // larger writes fail (EFBIG)
  const rlimit fileSize = {static_cast<rlim_t>(fileMb) << 20, static_cast<rlim_t>(fileMb) << 20};
  setrlimit(RLIMIT_FSIZE, &fileSize);

  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/nuvok-fuzz-extract-XXXXXX";
  if (!mkdtemp(pattern.data())) fail("cannot create the scratch directory");
  scratchBase = pattern;
  runDirectory = scratchBase + "/run";
  outsideDirectory = scratchBase + "/outside";
  fuzzerDirectory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fuzzerDirectory < 0) fail("cannot open the working directory");
  std::atexit(removeScratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> archive(data, data + size);

  // Find the last character of the magic line as the line reader keeps it
  // (LF ends the line, CR is dropped, 511 characters at most).
  long last = -1;
  size_t kept = 0;
  for (size_t i = 0; i < archive.size(); ++i) {
    const uint8_t c = archive[i];
    if (c == '\n' || c == 26) break;
    if (c == '\r' && kept < 511) continue;
    if (kept >= 511) break;
    last = static_cast<long>(i);
    ++kept;
  }
  bool comparePass = false;
  if (last >= 0 && kept > 7) {
    const uint8_t c = archive[last];
    comparePass = (c / 3) % 2 == 1;
    archive[last] = static_cast<uint8_t>('0' + c % 3);
  }

  prepareRunDirectory();
  writeWhole(runDirectory + "/" + kArchiveName, archive.data(), archive.size());
  runPass();
  if (comparePass) runPass();
  return 0;
}
