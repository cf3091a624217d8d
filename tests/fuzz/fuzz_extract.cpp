// Fuzz target: arbitrary bytes as an archive, unpacked by the whole main
// flow (runArchiver with the archive's name) in a scratch directory.
//
// One archive per process: the engine keeps process-wide state (the byte
// state, model tables created on first use) and ends the process on fatal
// errors. So every input is unpacked in a child process, in a fresh
// directory. The child copies its coverage counters back to the fuzzer
// through shared memory before it ends, so coverage guidance works as in
// process. The target aborts (and libFuzzer records the input as a crash)
// when the child
//   - dies by a signal or a sanitizer report, or ends with an exit status
//     other than 0 and 1;
//   - writes anything outside its directory: the scratch directory holds
//     "outside", which must stay empty, and the child's directory holds a
//     link to it ("link-out") and a dangling link into it ("dangling");
//   - uses more than NUVOK_FUZZ_MEMORY_MB (default 1536) megabytes beyond
//     what it shared with the fuzzer at the fork.
// A child that runs out of its CPU time (NUVOK_FUZZ_CPU_SECONDS, default 10)
// is not a crash: a tiny archive can legitimately stand for megabytes of
// output. Its input is saved as "slow-<hash>" in the current directory for
// review.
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
#include <fcntl.h>
#include <ftw.h>
#include <sanitizer/common_interface_defs.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>

#include "frontend/archiver.h"
#include "tests/fuzz/coverage_counters.h"

extern "C" {
// Every call of exit() in the linked program lands here (-Wl,--wrap=exit).
[[noreturn]] void __real_exit(int status);
[[noreturn]] void __wrap_exit(int status);
}

namespace {

constexpr const char* kArchiveName = "fuzz.nvk";
constexpr int kSanitizerExit = 86;

std::string scratchBase;     // the fuzzer's scratch directory
std::string runDirectory;    // scratchBase/run: the child's working directory
std::string outsideDirectory;
std::string childErrorPath;  // the child's standard error
uint8_t* counters = nullptr;        // this process's coverage counters
uint8_t* sharedCounters = nullptr;  // their copy shared with the children
size_t counterCount = 0;
bool inChild = false;
long cpuSeconds = 10;
long memoryLimitMb = 1536;

void copyCountersOut() {
  if (sharedCounters) __builtin_memcpy(sharedCounters, counters, counterCount);
}

[[noreturn]] void finishChild(int status) {
  std::fflush(nullptr);
  copyCountersOut();
  _exit(status);
}

void childDeathCallback() {
  copyCountersOut();
  _exit(kSanitizerExit);
}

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

long residentMb() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024) / 1024;
}

void printChildErrors() {
  if (std::FILE* f = std::fopen(childErrorPath.c_str(), "rb")) {
    std::fprintf(stderr, "---- standard error of the child ----\n");
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) std::fwrite(buffer, 1, n, stderr);
    std::fprintf(stderr, "---- end of the child's standard error ----\n");
    std::fclose(f);
  }
}

void saveSlowInput(const uint8_t* data, size_t size) {
  uint64_t h = 14695981039346656037ull;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
  char name[64];
  std::snprintf(name, sizeof name, "slow-%016llx", static_cast<unsigned long long>(h));
  if (std::FILE* f = std::fopen(name, "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  std::fprintf(stderr, "fuzz_extract: the child ran out of CPU time; input saved as %s\n", name);
}

// The child: unpack the archive in runDirectory and end.
[[noreturn]] void runChild() {
  inChild = true;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  __sanitizer_set_death_callback(childDeathCallback);
  // The fuzzer's own handlers would record the input from the child; here a
  // fatal signal just ends the child and the parent reports it.
  for (int s : {SIGABRT, SIGILL, SIGINT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM}) signal(s, SIG_DFL);
  signal(SIGXFSZ, SIG_IGN);
  const rlimit cpu = {static_cast<rlim_t>(cpuSeconds), static_cast<rlim_t>(cpuSeconds + 5)};
  setrlimit(RLIMIT_CPU, &cpu);
  const rlimit fileSize = {64 << 20, 64 << 20};  // larger writes fail (EFBIG)
  setrlimit(RLIMIT_FSIZE, &fileSize);

  const int in = open("/dev/null", O_RDONLY);
  const int out = open("/dev/null", O_WRONLY);
  const int err = open(childErrorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0 || err < 0 || chdir(runDirectory.c_str()) != 0) _exit(kSanitizerExit + 1);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  close(in);
  close(out);
  close(err);

  char program[] = "nuvok";
  char archive[] = "fuzz.nvk";
  char* argv[] = {program, archive, nullptr};
  finishChild(nuvok::runArchiver(2, argv));
}

// One pass: fork, unpack, wait, check what the child did.
void runPass(const uint8_t* data, size_t size) {
  std::fflush(nullptr);
  const long sharedMb = residentMb();
  const pid_t pid = fork();
  if (pid < 0) fail("fork failed");
  if (pid == 0) runChild();

  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) fail("wait failed");
  }
  if (sharedCounters) __builtin_memcpy(counters, sharedCounters, counterCount);

  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) {
    saveSlowInput(data, size);
    return;
  }
  if (WIFSIGNALED(status)) {
    printChildErrors();
    std::fprintf(stderr, "fuzz_extract: the child died by signal %d (%s)\n", WTERMSIG(status),
                 strsignal(WTERMSIG(status)));
    std::abort();
  }
  const int code = WEXITSTATUS(status);
  if (code != 0 && code != 1) {
    printChildErrors();
    std::fprintf(stderr, "fuzz_extract: the child ended with exit status %d%s\n", code,
                 code == kSanitizerExit ? " (a sanitizer report)" : "");
    std::abort();
  }
  if (!entries(outsideDirectory).empty()) {
    printChildErrors();
    fail("extraction wrote through a link into a directory outside its own");
  }
  for (const std::string& name : entries(scratchBase)) {
    if (name != "run" && name != "outside" && name != "child-stderr") {
      printChildErrors();
      std::fprintf(stderr, "fuzz_extract: \"%s\" appeared beside the extraction directory\n", name.c_str());
      std::abort();
    }
  }
  const long usedMb = usage.ru_maxrss / 1024 - sharedMb;
  if (usedMb > memoryLimitMb) {
    printChildErrors();
    std::fprintf(stderr, "fuzz_extract: the child used %ld MB (limit %ld MB)\n", usedMb, memoryLimitMb);
    std::abort();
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
  if (!inChild && !scratchBase.empty()) removeTree(scratchBase);
}

long numberFromEnvironment(const char* name, long fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtol(value, nullptr, 10) : fallback;
}

}  // namespace

extern "C" void __wrap_exit(int status) {
  if (inChild) finishChild(status);
  __real_exit(status);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  cpuSeconds = numberFromEnvironment("NUVOK_FUZZ_CPU_SECONDS", cpuSeconds);
  memoryLimitMb = numberFromEnvironment("NUVOK_FUZZ_MEMORY_MB", memoryLimitMb);
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/nuvok-fuzz-extract-XXXXXX";
  if (!mkdtemp(pattern.data())) fail("cannot create the scratch directory");
  scratchBase = pattern;
  runDirectory = scratchBase + "/run";
  outsideDirectory = scratchBase + "/outside";
  childErrorPath = scratchBase + "/child-stderr";
  std::atexit(removeScratch);

  counters = nuvok::fuzz::coverageCountersBegin();
  if (counters && nuvok::fuzz::coverageCountersEnd() > counters) {
    counterCount = static_cast<size_t>(nuvok::fuzz::coverageCountersEnd() - counters);
    void* shared = mmap(nullptr, counterCount, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) fail("cannot map the shared coverage counters");
    sharedCounters = static_cast<uint8_t*>(shared);
  }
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
  runPass(data, size);
  if (comparePass) runPass(data, size);
  return 0;
}
