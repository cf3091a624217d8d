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
//   - leaves anything beside its directory;
//   - leaves a file under a stored name that differs from what the
//     archive's integrity record says was stored there (its size and hash),
//     when the archive has a record of its header (found independently of
//     the reader extraction uses).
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
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace nuvok::fuzz;

constexpr const char* kArchiveName = "fuzz.nvk";

std::string scratchBase;  // the fuzzer's scratch directory
std::string runDirectory;  // scratchBase/run: the run's working directory
std::string outsideDirectory;

// One pass: unpack the archive in runDirectory with a fresh context, then
// check what the run did.
void runPass(const std::vector<RecordedFile>& recorded) {
  runIn(runDirectory, {"nuvok", kArchiveName});
  if (!entries(outsideDirectory).empty()) fail("extraction wrote through a link into a directory outside its own");
  for (const std::string& name : entries(scratchBase)) {
    if (name != "run" && name != "outside") {
      std::fprintf(stderr, "fuzz_extract: \"%s\" appeared beside the extraction directory\n", name.c_str());
      std::abort();
    }
  }
  checkStoredFiles(runDirectory, recorded, kArchiveName);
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scratchBase = setUpScratch("fuzz_extract");
  runDirectory = scratchBase + "/run";
  outsideDirectory = scratchBase + "/outside";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string archive(reinterpret_cast<const char*>(data), size);

  // Find the last character of the magic line as the line reader keeps it
  // (LF ends the line, CR is dropped, 511 characters at most).
  long last = -1;
  size_t kept = 0;
  for (size_t i = 0; i < archive.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(archive[i]);
    if (c == '\n' || c == 26) break;
    if (c == '\r' && kept < 511) continue;
    if (kept >= 511) break;
    last = static_cast<long>(i);
    ++kept;
  }
  bool comparePass = false;
  if (last >= 0 && kept > 7) {
    const uint8_t c = static_cast<uint8_t>(archive[last]);
    comparePass = (c / 3) % 2 == 1;
    archive[last] = static_cast<char>('0' + c % 3);
  }

  prepareRunDirectory();
  writeWhole(runDirectory + "/" + kArchiveName, archive);
  const std::vector<RecordedFile> recorded = recordedFiles(archive);
  runPass(recorded);
  if (comparePass) runPass(recorded);
  return 0;
}
