#include "frontend/extraction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/platform.h"
#include "frontend/file_operations.h"

namespace nuvok {

namespace {

bool hasDotDotComponent(const char* path) {
  const char* p = path;
  while (*p) {
    const char* end = std::strchr(p, '/');
    const size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (length == 2 && p[0] == '.' && p[1] == '.') return true;
    if (!end) break;
    p = end + 1;
  }
  return false;
}

// True when `path` resolves to the current directory or below it.
bool resolvesInside(const std::string& path) {
  char cwd[PATH_MAX];
  char real[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd) || !realpath(path.c_str(), real)) return false;
  const size_t n = std::strlen(cwd);
  if (std::strncmp(real, cwd, n) != 0) return false;
  return real[n] == 0 || real[n] == '/' || (n == 1 && cwd[0] == '/');
}

// Creates the missing directories above `path`. Returns false, with a
// message, when that fails, when a component is not a directory or when it
// is a link leading outside the current directory.
bool makeParentDirectories(const std::string& path) {
  for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    if (slash == 0) continue;
    const std::string prefix = path.substr(0, slash);
    struct stat st;
    if (lstat(prefix.c_str(), &st) != 0) {
      if (errno != ENOENT || mkdir(prefix.c_str(), 0777) != 0) {
        std::fprintf(stderr, "%s: not extracted: cannot create directory %s: %s\n", path.c_str(), prefix.c_str(),
                     std::strerror(errno));
        return false;
      }
      continue;
    }
    if (S_ISLNK(st.st_mode)) {
      if (!resolvesInside(prefix)) {
        std::fprintf(stderr, "%s: not extracted: %s is a link that leads outside the current directory\n",
                     path.c_str(), prefix.c_str());
        return false;
      }
      if (stat(prefix.c_str(), &st) != 0) st.st_mode = 0;
    }
    if (!S_ISDIR(st.st_mode)) {
      std::fprintf(stderr, "%s: not extracted: %s is not a directory\n", path.c_str(), prefix.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

static const char* unsafeNameReason(const char* storedName) {
  if (!*storedName) return "the name is empty";
  if (hasDotDotComponent(storedName)) return "the name has a \"..\" component";
  const char* p = storedName;
  while (*p == '/') ++p;
  return *p ? nullptr : "the name is only a slash";
}

const char* extractionPath(const char* storedName, bool* stripped) {
  *stripped = false;
  if (!*storedName || hasDotDotComponent(storedName)) return nullptr;
  const char* path = storedName;
  while (*path == '/') {
    ++path;
    *stripped = true;
  }
  return *path ? path : nullptr;
}

bool unpackFile(FileFilter& filter, const char* storedName, int size) {
  bool stripped = false;
  const char* path = extractionPath(storedName, &stripped);
  if (!path) {
    std::fprintf(stderr, "\"%s\": unsafe stored name, not extracted: %s\n", storedName, unsafeNameReason(storedName));
    skipFile(filter, size);
    return false;
  }
  if (stripped) std::fprintf(stderr, "nuvok: removing leading '/' from \"%s\"\n", storedName);

  if (std::FILE* existing = std::fopen(path, "rb")) {
    compareFile(filter, existing, size);
    std::fclose(existing);
    return true;
  }
  if (!makeParentDirectories(path)) {
    skipFile(filter, size);
    return false;
  }
  const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  std::FILE* output = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!output) {
    struct stat st;
    if (errno == EEXIST && lstat(path, &st) == 0 && S_ISLNK(st.st_mode))
      std::fprintf(stderr, "%s: a link to a missing file; not written through\n", path);
    else if (errno == EEXIST)
      std::fprintf(stderr, "%s: exists but cannot be read; not compared, not overwritten\n", path);
    else
      std::perror(path);
    if (fd >= 0) close(fd);
    skipFile(filter, size);
    return false;
  }
  const bool ok = extractFile(filter, output, size, path);
  const bool writeFailed = std::fflush(output) != 0 || std::ferror(output);
  const int closeFailed = std::fclose(output);
  if (writeFailed || closeFailed != 0) {
    std::fprintf(stderr, "%s: write error: %s\n", path, std::strerror(errno));
    std::remove(path);
    endRun(1);
  }
  if (!ok) std::remove(path);
  return ok;
}

}  // namespace nuvok
