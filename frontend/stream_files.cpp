/*
 * Codes each named file into a new file beside it. runStreamFiles derives the output name from the
 * suffix and codeFile does the work: it opens and checks the input, codes into a temporary file in
 * the output's directory, and renames that only when everything succeeded. A failure prints its
 * own message and costs only that file. The temporary stays registered for removal on interruption
 * until it has been renamed or unlinked.
 */
#include "frontend/stream_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "frontend/interrupt_cleanup.h"
#include "frontend/output_directory.h"
#include "frontend/stream_descriptors.h"
#include "frontend/temporary_files.h"

namespace nuvok {

namespace {

// sizeof counts the terminating zero, which is not part of the suffix.
constexpr size_t kSuffixLength = sizeof kStreamSuffix - 1;

bool endsWithSuffix(const std::string& name) {
  // Strictly longer, because a name that is nothing but the suffix would leave an empty output
  // name.
  return name.size() > kSuffixLength && name.compare(name.size() - kSuffixLength, kSuffixLength, kStreamSuffix) == 0;
}

// Returns false in every case, so a caller can print the message and fail in one statement.
bool fail(const std::string& name, const std::string& why) {
  std::fprintf(stderr, "nuvok: %s: %s\n", name.c_str(), why.c_str());
  return false;
}

bool fail(const std::string& name, const char* what, int error) {
  return fail(name, std::string(what) + ": " + std::strerror(error));
}

bool sameFile(const struct stat& a, const struct stat& b) {
  // Device and inode identify the file; size and both times show a change to it. The status change
  // time also moves when a writer sets the modification time back.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The directory holding `name` (opened) and the last component.
int openDirectoryOf(const std::string& name, std::string& leaf, std::string& shown) {
  const size_t slash = name.rfind('/');
  leaf = slash == std::string::npos ? name : name.substr(slash + 1);
  shown = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  // "docs/a.txt" gives the directory "docs", "/a.txt" gives "/" and "a.txt" gives ".", while
  // `shown` keeps the slash: "docs/", "/" or nothing.
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
  return open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// One file: `input` coded into `output`.
bool codeFile(const std::string& input, const std::string& output, bool decompress, const StreamSettings& settings) {
  // O_NONBLOCK keeps the open from waiting on a named pipe without a writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one; both kinds are then refused as not regular.
  const int in = open(input.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return fail(input, "cannot open", errno);
  struct stat before;
  if (fstat(in, &before) != 0 || !S_ISREG(before.st_mode)) {
    close(in);
    return fail(input, "not a regular file; left alone");
  }
  // The flag was wanted for the open only, so the reads use an ordinary blocking descriptor.
  fcntl(in, F_SETFL, fcntl(in, F_GETFL) & ~O_NONBLOCK);
  struct stat existing;
  // lstat does not follow links, so a dangling symbolic link counts as existing too. This early
  // test saves the coding work; the rename at the end still decides.
  if (lstat(output.c_str(), &existing) == 0) {
    close(in);
    return fail(output, "exists; not replaced");
  }
  std::string leaf, shown;
  const int directory = openDirectoryOf(output, leaf, shown);
  if (directory < 0) {
    close(in);
    return fail(output, "cannot create", errno);
  }
  removeLeftovers(directory, shown);
  LockedTemporary temporary;
  const int out = temporary.create(directory, O_WRONLY);
  if (out < 0) {
    // Saved first, since the two close calls may change errno.
    const int error = errno;
    close(in);
    close(directory);
    return fail(output, "cannot create a temporary file beside it", error);
  }
  removeOnInterrupt(CleanupSlot::StreamOutput, directory, temporary.name().c_str());

  DescriptorSource source(in);
  DescriptorSink sink(out);
  const StreamResult result = decompress ? decompressStream(source, sink, settings) : compressStream(source, sink, settings);
  struct stat after;
  bool ok = false;
  // Set before close(out) is tried, so that a close that fails is not repeated on a descriptor
  // number already given up. Its failure counts as a failed write, because some file systems
  // report errors only then.
  bool closed = false;
  // The order matters: the coder's own result comes first, then the check that the input is
  // unchanged, in both directions, then the close. Only when all pass does the output get its
  // name.
  if (result.status == StreamStatus::ReadFailed) {
    fail(input, "cannot read", result.error);
  } else if (result.status == StreamStatus::WriteFailed) {
    fail(output, "cannot write", result.error);
  } else if (result.status == StreamStatus::Bad) {
    fail(input, result.message);
  } else if (fstat(in, &after) != 0 || !sameFile(before, after)) {
    fail(input, "changed while it was read; " + output + " not written");
  } else if (closed = true, close(out) != 0) {
    fail(output, "cannot write", errno);
  } else {
    // Taken from the state before coding, as reading may have moved the access time.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    fchmodat(directory, temporary.name().c_str(), before.st_mode & 07777, 0);
    utimensat(directory, temporary.name().c_str(), times, 0);
    ok = renameWithoutReplacing(directory, temporary.name().c_str(), directory, leaf.c_str()) == 0;
    if (!ok) fail(output, errno == EEXIST ? "exists; not replaced" : std::string("cannot create: ") + std::strerror(errno));
  }
  if (!closed) close(out);
  // After a successful rename the temporary name no longer exists, so only a failure has something
  // to remove.
  if (!ok) unlinkat(directory, temporary.name().c_str(), 0);
  // Withdrawn only now, once the temporary name is gone by rename or unlink; earlier, an
  // interruption could leave the file behind.
  keepOnInterrupt(CleanupSlot::StreamOutput);
  temporary.release();
  close(in);
  // Closed last, because the rename, the unlink and the interrupt cleanup all name the file
  // relative to this descriptor.
  close(directory);
  return ok;
}

}  // namespace

int runStreamFiles(const std::vector<std::string>& files, bool decompress, const StreamSettings& settings) {
  installInterruptCleanup();
  bool all = true;
  for (const std::string& name : files) {
    if (!decompress) {
      // `all` stands on the right of &&, so the file is handled even after an earlier one failed;
      // the other way round the first failure would skip the rest.
      all = (endsWithSuffix(name) ? fail(name, std::string("already has the ") + kStreamSuffix + " suffix; left alone")
                                  : codeFile(name, name + kStreamSuffix, false, settings)) && all;
    } else if (!endsWithSuffix(name)) {
      all = fail(name, std::string("the name does not end in ") + kStreamSuffix + "; left alone") && all;
    } else {
      // Cuts the suffix off: "a.txt.nvz" becomes "a.txt".
      all = codeFile(name, name.substr(0, name.size() - kSuffixLength), true, settings) && all;
    }
  }
  return all ? 0 : 1;
}

}  // namespace nuvok
