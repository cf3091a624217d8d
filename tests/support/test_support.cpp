/*
 * Gives the tests their scratch directories, program runs and archive checks. A run uses a copy of
 * the nuvok binary placed in the test's own directory: runNuvok goes through the shell and
 * collects the output, while spawnNuvok forks and leaves the process running until waitStatus
 * collects it. The archive checks build on these: expectArchiveMatches makes an archive, compares
 * the part before its integrity record with a reference, then has the record compared with the
 * files on disk. Those files must therefore stay untouched between archiving and checking.
 */
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "archive/integrity_record.h"

namespace nuvok::test {

// Returns as soon as the child is forked; the caller must hand the pid to waitStatus, or the child
// stays a zombie. The child opens errorFile after its chdir, so a relative name lands in dir.
int spawnNuvok(const std::string& dir, const std::vector<std::string>& args, const std::string& errorFile) {
  const std::string local = dir + "/nuvok";
  if (!std::filesystem::exists(local)) std::filesystem::copy_file(NUVOK_BINARY, local);
  const pid_t pid = fork();
  if (pid == 0) {
    // The child leaves through _exit, so it neither flushes stdio buffers copied from the parent
    // nor runs the parent's exit handlers.
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int null = open("/dev/null", O_RDWR);
    const int err = errorFile.empty() ? null : open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("./nuvok"));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv("./nuvok", argv.data());
    // Reached only when execv fails, since a successful call does not return.
    _exit(127);
  }
  return pid;
}

// A death by signal is moved above the exit statuses, which end at 255: signal 9 gives 1009.
int waitStatus(int pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// The same size and seed always give the same bytes. They lie between 97 and 136, so some are
// above 127. Files shorter than two bytes get no "MZ" mark.
std::string mzFile(size_t size, unsigned seed) {
  std::string s(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    // Takes the generator's upper bits, because the low bits of such a sequence repeat after short
    // periods.
    s[i] = static_cast<char>((x >> 16) % 40 + 'a');
  }
  if (size >= 2) s[0] = 'M', s[1] = 'Z';
  return s;
}

void sleepOneMillisecond() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

std::vector<std::string> directoryEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "nuvok-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the pattern holds the real name afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// The error_code overloads keep filesystem errors from throwing out of the destructor.
ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // Tests may leave read-only files or directories; make them removable.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

// Inside single quotes only the quote itself is special, so it closes the string, adds an escaped
// quote and reopens: a'b becomes 'a'\''b'.
std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Counts the entries of /proc/self/task, one directory per live thread, with the calling thread
// included.
int threadsNow() {
  // A sanitizer's runtime starts a thread of its own along with the first
  // one the program makes: one made and joined first keeps it out of every
  // count.
  static const bool runtimeStarted = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)runtimeStarted;
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) n += entry.is_directory();
  return n;
}

// A file that can't be opened reads as an empty string, just like an empty file.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Unlike a comparison of two readFile results, this is false when either file can't be opened,
// even if both are missing.
bool filesEqual(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  std::ostringstream sa, sb;
  sa << fa.rdbuf();
  sb << fb.rdbuf();
  return sa.str() == sb.str();
}

RunResult runIn(const std::string& dir, const std::string& command, const std::string& input) {
  ScratchDir io;
  writeFile(io.file("in"), input);
  // The parentheses make the redirections cover the whole command, and the newline keeps a
  // trailing shell comment from swallowing the closing one. The three streams live in a separate
  // scratch directory, so they never show up among the files in dir.
  const std::string full = "cd " + shellQuote(dir) + " && (" + command + "\n) <" + shellQuote(io.file("in")) + " >" +
                           shellQuote(io.file("out")) + " 2>" + shellQuote(io.file("err"));
  const int status = std::system(full.c_str());
  RunResult r;
  r.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = readFile(io.file("out"));
  r.err = readFile(io.file("err"));
  return r;
}

RunResult runNuvok(const std::string& dir, const std::vector<std::string>& args, const std::string& input) {
  const std::string local = dir + "/nuvok";
  if (!std::filesystem::exists(local)) std::filesystem::copy_file(NUVOK_BINARY, local);
  std::string command = "./nuvok";
  for (const std::string& a : args) command += " " + shellQuote(a);
  return runIn(dir, command, input);
}

// An entry of `present` is a path, or path=contents split at the first '=': "a=x=y" wants "x=y" in
// a, and "a=" wants an empty file. symlink_status doesn't follow links, so a dangling link counts
// as existing.
void expectPaths(const ScratchDir& dir, const std::vector<std::string>& present, const std::vector<std::string>& absent) {
  namespace fs = std::filesystem;
  for (const std::string& p : present) {
    const size_t equals = p.find('=');
    const std::string path = dir.file(p.substr(0, equals));
    EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << p;
    if (equals != std::string::npos) {
      EXPECT_EQ(readFile(path), p.substr(equals + 1)) << p;
    }
  }
  for (const std::string& p : absent) EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file(p)))) << p;
}

std::string dataPath(const std::string& relative) { return std::string(NUVOK_SOURCE_DIR) + "/tests/data/" + relative; }

// When one string is a prefix of the other, the offset is the shorter length: "ab" and "abc"
// differ at offset 2.
std::string firstDifference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  if (i == a.size() && i == b.size()) return "none";
  return "offset " + std::to_string(i) + " (sizes " + std::to_string(a.size()) + " and " +
         std::to_string(b.size()) + ")";
}

// Skips the first line, then reads one entry per line up to the first 0x1a byte: "12", a tab and
// "a.txt" give {12, "a.txt"}. stoll stops at the tab and throws if a line doesn't start with a
// number.
std::vector<std::pair<int64_t, std::string>> headerEntries(const std::string& archive) {
  std::vector<std::pair<int64_t, std::string>> entries;
  const size_t end = archive.find('\x1a');
  size_t at = archive.find('\n') + 1;
  while (at < end) {
    size_t lineEnd = archive.find('\n', at);
    if (lineEnd == std::string::npos || lineEnd > end) lineEnd = end;
    std::string line = archive.substr(at, lineEnd - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t tab = line.find('\t');
    entries.emplace_back(std::stoll(line), tab == std::string::npos ? std::string() : line.substr(tab + 1));
    at = lineEnd + 1;
  }
  return entries;
}

void expectRecordDescribes(const ScratchDir& dir, const std::string& archive) {
  const std::string made = readFile(dir.file(archive));
  const IntegrityRecord record = decodeIntegrityRecord(made);
  ASSERT_EQ(record.status, RecordStatus::Valid) << archive;
  const auto entries = headerEntries(made);
  // Fatal, because the loop uses one index for both lists; entry i of the record must describe
  // line i of the header.
  ASSERT_EQ(record.files.size(), entries.size()) << archive;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& name = entries[i].second;
    const std::string bytes = readFile(dir.file(name));
    struct stat st;
    ASSERT_EQ(stat(dir.file(name).c_str(), &st), 0) << name;
    EXPECT_EQ(record.files[i].size, static_cast<uint64_t>(entries[i].first)) << name;
    EXPECT_EQ(record.files[i].size, bytes.size()) << name;
    EXPECT_EQ(record.files[i].hash, XXH3_64bits(bytes.data(), bytes.size())) << name;
    // The mask drops the file type bits and keeps the permissions with the setuid, setgid and
    // sticky bits.
    EXPECT_EQ(record.files[i].mode, st.st_mode & 07777) << name;
    EXPECT_EQ(record.files[i].mtimeNs, static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec)
        << name;
  }
}

void expectArchiveMatches(const ScratchDir& dir, const std::vector<std::string>& args, const std::string& archive,
                          const std::string& referencePath) {
  const RunResult r = runNuvok(dir.path(), args);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::string made = readFile(dir.file(archive));
  const std::string expected = readFile(referencePath);
  ASSERT_FALSE(expected.empty()) << referencePath;
  // The reference archives hold what the format alone defines; the record
  // follows that part and is checked on its own.
  const IntegrityRecord record = decodeIntegrityRecord(made);
  ASSERT_EQ(record.status, RecordStatus::Valid) << archive;
  // record.start is used as the length of the format part, so the status is checked first.
  const std::string formatPart = made.substr(0, static_cast<size_t>(record.start));
  // Comparing inside EXPECT_TRUE keeps whole binary archives out of the failure message.
  EXPECT_TRUE(formatPart == expected) << archive << ": first difference at " << firstDifference(formatPart, expected);
  // A fatal failure in a helper returns only from that helper; the macro makes this function stop
  // as well.
  ASSERT_NO_FATAL_FAILURE(expectRecordDescribes(dir, archive));
}

// copy_file refuses to overwrite, so a second call on the same directory throws.
void prepareGoldenDir(const ScratchDir& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dataPath("golden/samples")))
    std::filesystem::copy_file(entry.path(), dir.file(entry.path().filename().string()));
  std::filesystem::copy_file(dataPath("golden/golden-dictionary.dic"), dir.file("temp_ZNTW_dict1.dic"));
}

}  // namespace nuvok::test
