/*
 * Runs the archiver's main flow inside the fuzzing process and holds the files it leaves against
 * the archive's own integrity record. setUpScratch has to come before runIn, because it opens the
 * descriptor of the starting directory that runIn returns through. recordedFiles turns archive
 * bytes into names, sizes and hashes, and checkStoredFiles compares these with what lies on disk.
 * The flag inRun is raised only around the archiver call, and the wrapped exit() reads it to tell
 * an exit from within a run from the ordinary end of the process.
 */
#include "tests/fuzz/fuzz_support.h"

#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include <xxhash.h>

#include "frontend/archiver.h"
#include "archive/coding_context.h"
#include "archive/integrity_record.h"

extern "C" {
// Every call of exit() in the linked program lands here (-Wl,--wrap=exit).
[[noreturn]] void __real_exit(int status);
[[noreturn]] void __wrap_exit(int status);
}

namespace nuvok::fuzz {

namespace {

std::string targetName = "fuzz";
std::string scratchBase;
int startDirectory = -1;
bool inRun = false;

// Callback for nftw: std::remove takes both files and empty directories, and its nonzero result on
// a failure ends the walk there.
int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }

void removeScratch() {
  if (!scratchBase.empty()) removeTree(scratchBase);
}

long numberFromEnvironment(const char* name, long fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtol(value, nullptr, 10) : fallback;
}

// Reads eight bytes, least significant first, by shifting them in from the last to the first: 01
// 02 followed by six zeros gives 513. The caller has to make sure that at + 8 lies within the
// string.
uint64_t little(const std::string& bytes, size_t at) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

}  // namespace

void fail(const char* what) {
  std::fprintf(stderr, "%s: %s\n", targetName.c_str(), what);
  std::abort();
}

std::string setUpScratch(const char* target) {
  targetName = target;
  if (!std::getenv("NUVOK_FUZZ_VERBOSE")) {
    if (!std::freopen("/dev/null", "w", stdout)) fail("cannot discard standard output");
  }
  const long fileMb = numberFromEnvironment("NUVOK_FUZZ_FILE_MB", 8);
  // The default action of this signal would end the process at the first write past the limit.
  signal(SIGXFSZ, SIG_IGN);  // larger writes fail (EFBIG)
  // The shift turns megabytes into bytes, 8 into 8388608. The limit holds for the whole process,
  // so writeWhole is bound by it too.
  const rlimit fileSize = {static_cast<rlim_t>(fileMb) << 20, static_cast<rlim_t>(fileMb) << 20};
  setrlimit(RLIMIT_FSIZE, &fileSize);
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/nuvok-" + target + "-XXXXXX";
  if (!mkdtemp(pattern.data())) fail("cannot create the scratch directory");
  scratchBase = pattern;
  startDirectory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (startDirectory < 0) fail("cannot open the working directory");
  // abort() does not run exit handlers, so the scratch directory stays behind after a finding.
  std::atexit(removeScratch);
  return scratchBase;
}

// FTW_DEPTH visits a directory after its contents, so it is empty when removed; FTW_PHYS keeps the
// walk from following symbolic links out of the tree.
void removeTree(const std::string& path) { nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }

void writeWhole(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // fclose is checked as well, since buffered bytes may fail to reach the file only then.
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
    fail("cannot write a scratch file");
}

std::string readWhole(const std::string& path) {
  std::string bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char block[65536];
    for (size_t got; (got = std::fread(block, 1, sizeof block, f)) > 0;) bytes.append(block, got);
    std::fclose(f);
  }
  return bytes;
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

int runIn(const std::string& dir, const std::vector<std::string>& args) {
  if (chdir(dir.c_str()) != 0) fail("cannot enter the run directory");
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  // The pointers lead into `copies`, which must neither grow nor go away before the run ends.
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  int status;
  {
    const auto context = std::make_unique<CodingContext>();
    inRun = true;
    status = runArchiver(*context, static_cast<int>(copies.size()), argv.data());
    inRun = false;
  }
  std::fflush(stdout);
  if (fchdir(startDirectory) != 0) fail("cannot return to the starting directory");
  if (status != 0 && status != 1) {
    std::fprintf(stderr, "%s: the run ended with status %d\n", targetName.c_str(), status);
    std::abort();
  }
  return status;
}

std::vector<RecordedFile> recordedFiles(const std::string& archive) {
  // The header as the line reader takes it: LF ends a line, CR is dropped,
  // a byte 26 ends the header.
  const size_t headerEnd = archive.find('\x1a');
  if (headerEnd == std::string::npos) return {};
  std::vector<RecordedFile> files;
  size_t at = archive.find('\n');
  if (at == std::string::npos || at > headerEnd) return {};
  for (++at; at < headerEnd;) {
    size_t end = archive.find('\n', at);
    if (end == std::string::npos || end > headerEnd) break;  // a line the byte 26 ends is none
    std::string line = archive.substr(at, end - at);
    at = end + 1;
    std::string kept;
    for (const char c : line)
      if (c != '\r') kept += c;
    // The name is what follows the first tab, so "12\ta.txt" gives "a.txt". A line without a tab
    // still adds an entry, with an empty name, because the count must match the record's.
    const size_t tab = kept.find('\t');
    files.push_back({tab == std::string::npos ? std::string() : kept.substr(tab + 1)});
  }
  const uint64_t headerHash = XXH3_64bits(archive.data(), headerEnd + 1);
  // Any trailer in the archive, the first that fits.
  for (size_t tag = archive.find("\x01NVKCHECK"); tag != std::string::npos; tag = archive.find("\x01NVKCHECK", tag + 1)) {
    const size_t end = tag + 9;
    if (end < static_cast<size_t>(kRecordTrailerSize)) continue;
    // The trailer closes with the nine-byte tag and opens with the record's length, which must be
    // exactly what this number of files needs.
    const uint64_t length = little(archive, end - kRecordTrailerSize);
    if (length != static_cast<uint64_t>(integrityRecordLength(files.size())) || length > end - headerEnd - 1) continue;
    const std::string record = archive.substr(end - length, length);
    if (record.compare(0, 11, "\xff\xff\xffNVKCHECK") != 0) continue;
    // The hash covers the record up to and including the length field and is stored right behind
    // that field.
    if (XXH3_64bits(record.data(), length - kRecordTrailerSize + 8) != little(record, length - kRecordTrailerSize + 8))
      continue;
    const size_t hashes = kRecordStartSize + files.size() * kRecordEntrySize;
    if (little(record, hashes) != headerHash) continue;
    for (size_t i = 0; i < files.size(); ++i) {
      files[i].size = little(record, kRecordStartSize + i * kRecordEntrySize);
      files[i].hash = little(record, kRecordStartSize + i * kRecordEntrySize + 8);
    }
    return files;
  }
  // With an empty list checkStoredFiles has nothing to compare.
  return {};
}

void checkStoredFiles(const std::string& dir, const std::vector<RecordedFile>& files, const std::string& skip) {
  struct stat skipped {};
  stat((dir + "/" + skip).c_str(), &skipped);
  // Several names may lead to one file ("a", "/a", "./a"): it must be one of
  // theirs.
  std::map<std::pair<dev_t, ino_t>, std::set<std::pair<uint64_t, uint64_t>>> allowed;
  std::map<std::pair<dev_t, ino_t>, std::string> paths;
  for (const RecordedFile& f : files) {
    if (f.name.find("..") != std::string::npos) continue;  // never extracted
    size_t from = 0;
    while (from < f.name.size() && f.name[from] == '/') ++from;
    if (from == f.name.size()) continue;
    const std::string path = dir + "/" + f.name.substr(from);
    struct stat st;
    // A missing file is no finding here: only what extraction did leave is compared.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Device and inode are compared, not names, since a stored name may reach the archive by
    // another spelling.
    if (st.st_dev == skipped.st_dev && st.st_ino == skipped.st_ino) continue;
    const auto key = std::make_pair(st.st_dev, st.st_ino);
    allowed[key].insert({f.size, f.hash});
    paths[key] = path;
  }
  for (const auto& [key, sums] : allowed) {
    const std::string bytes = readWhole(paths[key]);
    if (!sums.count({bytes.size(), XXH3_64bits(bytes.data(), bytes.size())})) {
      std::fprintf(stderr, "%s: %s differs from what the archive's record says was stored\n", targetName.c_str(),
                   paths[key].c_str());
      std::abort();
    }
  }
}

}  // namespace nuvok::fuzz

extern "C" void __wrap_exit(int status) {
  if (nuvok::fuzz::inRun) {
    std::fprintf(stderr, "%s: the main flow called exit(%d)\n", nuvok::fuzz::targetName.c_str(), status);
    std::abort();
  }
  __real_exit(status);
}
