/*
 * Expands the names it is given into a list of regular files, paired with the names they are
 * stored under. A Collector holds the state of one collectInputs() call: add() opens a name and
 * takes it as a file or walks it as a directory, then addRegular() derives and checks the stored
 * name. A refused entry is reported on standard error and the work goes on. openRegularFile()
 * stands apart and opens a single path for reading.
 */
#include "frontend/input_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "core/platform.h"
#include "archive/archive_container.h"
#include "frontend/display_name.h"

namespace nuvok {

namespace {

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "not a regular file";
}

std::string joined(const std::string& directory, const std::string& entry) {
  return !directory.empty() && directory.back() == '/' ? directory + entry : directory + "/" + entry;
}

struct Collector {
  InputList list;
  // Prefixes already announced, kept across all the names: "/a" and "/b" give one notice for "/",
  // and "../c" a second one for "../".
  std::set<std::string> noticesGiven;
  const std::vector<ExcludedFile>* excluded = nullptr;

  // The archive being written is never one of its own inputs, nor a file
  // the run wrote.
  bool isExcluded(const std::string& path, const struct stat& st) {
    // Compared by device and inode, so a hard link or another spelling of the path is recognised
    // too.
    for (const ExcludedFile& e : *excluded) {
      if (st.st_dev != e.identity.device || st.st_ino != e.identity.inode) continue;
      std::fprintf(stderr, "nuvok: %s: %s, not stored\n", shownName(e.shown.empty() ? path : e.shown, stderr).c_str(),
                   e.why);
      return true;
    }
    return false;
  }

  void leaveOut(const std::string& path, const std::string& reason) {
    std::fprintf(stderr, "nuvok: %s: %s, left out\n", shownName(path, stderr).c_str(), reason.c_str());
    ++list.leftOut;
  }

  void addRegular(const std::string& path, int64_t size) {
    std::string removed;
    const std::string stored = storedNameOf(path, removed);
    if (stored.empty()) {
      leaveOut(path, "the name has a \"..\" component, which extraction refuses");
      return;
    }
    if (const char* reason = unstorableNameReason(stored.c_str(), size)) {
      leaveOut(path, reason);
      return;
    }
    if (!removed.empty() && noticesGiven.insert(removed).second)
      std::fprintf(stderr, "nuvok: Removing leading '%s' from member names\n", removed.c_str());
    list.files.push_back({path, stored});
  }

  // The regular files below `directory`, appended to `found`; links and
  // other kinds are left out as they are met (entries in byte order).
  void walk(const std::string& directory, int fd, std::vector<std::pair<std::string, int64_t>>& found) {
    // On success the directory stream owns fd and closedir() closes it; on failure fd is still
    // ours and must be closed here.
    DIR* dir = fdopendir(fd);
    if (!dir) {
      leaveOut(directory, std::string("cannot read the directory: ") + std::strerror(errno));
      close(fd);
      return;
    }
    std::vector<std::string> entries;
    while (const dirent* e = readdir(dir)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) entries.emplace_back(e->d_name);
    }
    std::sort(entries.begin(), entries.end());
    for (const std::string& entry : entries) {
      const std::string path = joined(directory, entry);
      struct stat st;
      if (fstatat(dirfd(dir), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        leaveOut(path, std::strerror(errno));
      } else if (S_ISLNK(st.st_mode)) {
        leaveOut(path, "a symbolic link (links are not followed)");
      } else if (S_ISDIR(st.st_mode)) {
        // O_NOFOLLOW makes this fail if a link has taken the directory's place since fstatat().
        // The recursive call takes over sub and closes it.
        const int sub = openat(dirfd(dir), entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0)
          leaveOut(path, std::string("cannot open the directory: ") + std::strerror(errno));
        else
          walk(path, sub, found);
      } else if (!S_ISREG(st.st_mode)) {
        leaveOut(path, kindOf(st.st_mode));
      } else if (!isExcluded(path, st)) {
        found.emplace_back(path, static_cast<int64_t>(st.st_size));
      }
    }
    closedir(dir);
  }

  void add(const std::string& name) {
    // O_NONBLOCK keeps a FIFO without a writer from holding up the open. Without O_NOFOLLOW, a
    // link named directly is followed, unlike one met in walk().
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      leaveOut(name, std::string("cannot open: ") + std::strerror(errno));
      return;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
      leaveOut(name, std::strerror(errno));
      close(fd);
      return;
    }
    if (S_ISREG(st.st_mode)) {
      close(fd);
      if (!isExcluded(name, st)) addRegular(name, st.st_size);
      return;
    }
    if (!S_ISDIR(st.st_mode)) {
      close(fd);
      leaveOut(name, kindOf(st.st_mode));
      return;
    }
    // Gathered first and sorted afterwards, because walk() orders entries within one directory: it
    // enters "a" before it meets "a.txt", yet "a.txt" sorts before "a/b", as '.' is 46 and '/' is
    // 47.
    std::vector<std::pair<std::string, int64_t>> found;
    walk(name, fd, found);
    // Byte order of the whole paths ("a.txt" before "a/b").
    std::sort(found.begin(), found.end());
    for (const auto& [path, size] : found) addRegular(path, size);
  }
};

}  // namespace

std::string storedNameOf(const std::string& path, std::string& removed) {
  removed.clear();
  size_t start = 0;
  // Strips slashes and "../" in any mix: "/../a/b" loses "/../" and is stored as "a/b". start
  // cannot pass the end of path, where compare() would throw, since a step skips just the
  // characters it matched.
  for (;;) {
    if (start < path.size() && path[start] == '/') {
      removed += '/';
      ++start;
    } else if (path.compare(start, 3, "../") == 0) {
      removed += "../";
      start += 3;
    } else {
      break;
    }
  }
  const std::string stored = path.substr(start);
  if (stored.empty() || hasDotDotComponent(stored.c_str())) return std::string();
  return stored;
}

InputList collectInputs(const std::vector<std::string>& names, const std::vector<ExcludedFile>& excluded) {
  Collector collector;
  // Must be set before the first add(), as isExcluded() dereferences it unchecked.
  collector.excluded = &excluded;
  for (const std::string& name : names) collector.add(name);
  return collector.list;
}

std::FILE* openRegularFile(const std::string& path, std::string& reason) {
  unsigned mode = 0;
  std::FILE* f = openRegularForReading(path, &mode);
  if (f) return f;
  // A mode still 0 is taken as a failed open, explained by errno; otherwise a file of the wrong
  // kind is described by that kind.
  if (mode == 0)
    reason = std::string("cannot open: ") + std::strerror(errno);
  else
    reason = S_ISREG(mode) ? std::strerror(errno) : kindOf(mode);
  return nullptr;
}

}  // namespace nuvok
