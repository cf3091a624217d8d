/*
 * Wraps the Linux calls for paths, files and processor affinity, and reports their failures as an
 * empty string, null, false or 1, while endRun throws. Opening checks the descriptor it already
 * holds, so the file tested is the file read, then passes ownership to streamOnDescriptor. The
 * directory override is the only state shared between calls, and it has no lock.
 */
#include "core/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace nuvok {

namespace {

// No value means the real program directory; an empty string still counts as an override.
std::optional<std::string> directoryOverride;

int lowerAscii(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

}  // namespace

void endRun(int status) { throw RunEnded{status}; }

void endRun(int status, const char* message) { throw RunEnded{status, message}; }

std::string moduleDirectory() {
  if (directoryOverride) return *directoryOverride;
  // readlink does not say how long the target is; grow until it fits.
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0) return std::string();
    // readlink cuts a long target silently and adds no terminator, so a completely filled buffer
    // may hold a partial path: 256 bytes returned means another try with 512.
    if (static_cast<size_t>(n) < buffer.size()) {
      std::string path(buffer.data(), static_cast<size_t>(n));
      const size_t slash = path.rfind('/');
      if (slash != std::string::npos) path.resize(slash + 1);
      return path;
    }
    buffer.resize(buffer.size() * 2);
  }
}

void overrideModuleDirectory(const std::string* directory) {
  if (directory)
    directoryOverride = *directory;
  else
    directoryOverride.reset();
}

bool isRegularFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::FILE* openRegularForReading(const std::string& path, unsigned* mode) {
  // O_NONBLOCK: opening a FIFO does not wait for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info;
  const bool statted = fstat(fd, &info) == 0;
  // Taken before close, which may overwrite errno.
  const int error = statted ? EINVAL : errno;
  if (mode) *mode = statted ? info.st_mode : 0;
  if (!statted || !S_ISREG(info.st_mode)) {
    close(fd);
    errno = error;
    return nullptr;
  }
  // Reads from a regular file never wait; the flag only matters for opening.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return streamOnDescriptor(fd, "rb");
}

std::FILE* streamOnDescriptor(int fd, const char* mode) {
  if (fd < 0) return nullptr;
  std::FILE* f = fdopen(fd, mode);
  if (!f) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return f;
}

std::vector<std::string> regularFiles(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (!dir) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // The name is appended without a separator, so the directory must bring its own '/'. stat
    // follows symbolic links, so a link to a regular file is listed too.
    if (isRegularFile(directory + name)) names.push_back(name);
  }
  closedir(dir);
  // readdir promises no order; sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

bool wildcardMatch(const char* pattern, const char* name) {
  // Iterative matching with one backtrack point for the last '*'.
  const char* starPattern = nullptr;
  const char* starName = nullptr;
  while (*name) {
    // Tested before the literal case, so a '*' in the name cannot use up the pattern's star.
    if (*pattern == '*') {
      starPattern = ++pattern;
      starName = name;
    } else if (*pattern == '?' || (*pattern && lowerAscii(static_cast<unsigned char>(*pattern)) ==
                                                   lowerAscii(static_cast<unsigned char>(*name)))) {
      ++pattern;
      ++name;
    } else if (starPattern) {
      // The last star takes one more byte and matching resumes behind it: "*ab" on "aab" fails at
      // the second 'a', then succeeds from there.
      pattern = starPattern;
      name = ++starName;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == 0;
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(static_cast<unsigned char>(a[i])) != lowerAscii(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

int processorsAvailable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n > 0 ? n : 1;
}

}  // namespace nuvok
