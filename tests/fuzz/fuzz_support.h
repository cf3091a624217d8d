#pragma once
// What the extraction fuzz targets share: a scratch directory per process,
// in-process runs of the main flow with a fresh coding context, the exit()
// guard, and the check that what extraction left under a stored name is
// what the archive stored.
#include <cstdint>
#include <string>
#include <vector>

namespace nuvok::fuzz {

// Ends the process through abort() (libFuzzer records the input) after
// printing `what` after the target's name.
[[noreturn]] void fail(const char* what);

// Creates a scratch directory under $TMPDIR (or /tmp) named after the
// target, removed at exit; sends standard output to /dev/null unless
// NUVOK_FUZZ_VERBOSE is set; limits the files a run writes to
// NUVOK_FUZZ_FILE_MB megabytes (default 8; larger writes fail as on a full
// disk). Returns the scratch directory's path.
std::string setUpScratch(const char* target);

void removeTree(const std::string& path);
void writeWhole(const std::string& path, const std::string& bytes);
std::string readWhole(const std::string& path);
// The names in `dir`, without "." and "..".
std::vector<std::string> entries(const std::string& dir);

// Runs the main flow in `dir` with `args` (the program's name first) in a
// fresh coding context; aborts when it calls exit() or ends with a status
// other than 0 and 1. Returns to the directory the process started in.
int runIn(const std::string& dir, const std::vector<std::string>& args);

// A stored file as the archive's own integrity record describes it.
struct RecordedFile {
  std::string name;  // as stored
  uint64_t size = 0;
  uint64_t hash = 0;
};

// The files of `archive` (its bytes) that its integrity record describes:
// every header line, when a record whose own checks pass, whose header hash
// is that of the header and which lists as many files as the header ends
// somewhere in the archive. Parsed here from the bytes, independently of
// the reader extraction uses. Empty without such a record.
std::vector<RecordedFile> recordedFiles(const std::string& archive);

// Aborts when a regular file under one of the stored names in `dir` (the
// names taken as extraction takes them) holds other bytes than the record
// says for that name. `skip` is a file in `dir` that is not extraction's
// (the archive itself).
void checkStoredFiles(const std::string& dir, const std::vector<RecordedFile>& files, const std::string& skip);

}  // namespace nuvok::fuzz
