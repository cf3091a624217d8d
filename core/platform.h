#pragma once
// The few things every floor of the program may need from the system: the
// end of a run on a fatal error, the program's own directory, the regular
// files of a directory and opening one without waiting, and case-insensitive
// name matching.
#include <cstdio>
#include <string>
#include <vector>

namespace nuvok {

// A fatal error, already reported, that ends the run with `status`. Thrown
// by endRun; the main flow turns it into its exit status, so that a run can
// end without ending the process that hosts it.
struct RunEnded {
  int status;
  const char* message = nullptr;  // a fixed text still to be reported, or none
};
[[noreturn]] void endRun(int status);
// Ends the run with `status` and a fixed message that the caller reports.
[[noreturn]] void endRun(int status, const char* message);

// The directory of the running executable (/proc/self/exe), ending in '/';
// the empty string when the link cannot be read.
std::string moduleDirectory();

// Processors this process may run on (at least 1).
int processorsAvailable();

// Makes moduleDirectory() return `directory` from now on (tests place their
// dictionaries in a scratch directory); a null pointer restores the real
// program directory. Set it before any run starts: it is not a run's state.
void overrideModuleDirectory(const std::string* directory);

// The regular files of `directory` (a path ending in '/', or empty for the
// current directory), by name in ascending byte order.
std::vector<std::string> regularFiles(const std::string& directory);

// True when `path` names a regular file.
bool isRegularFile(const std::string& path);

// Opens `path` for binary reading only when it is a regular file, without
// ever waiting: a FIFO or device put under the name is not opened for
// reading (null). Sets errno on failure (EINVAL when it is not a regular
// file); `mode`, when given, receives the file type and mode found.
std::FILE* openRegularForReading(const std::string& path, unsigned* mode = nullptr);

// A stream on the open descriptor `fd` (fdopen's `mode`); on failure the
// descriptor is closed and errno kept. Null for a negative `fd`, whose
// errno is left as the call that failed to open it set it.
std::FILE* streamOnDescriptor(int fd, const char* mode);

// True when `name` matches `pattern` ('*' any run of bytes, '?' any one
// byte) with ASCII letter case ignored.
bool wildcardMatch(const char* pattern, const char* name);

// ASCII-case-insensitive equality.
bool equalsIgnoringCase(const std::string& a, const std::string& b);

}  // namespace nuvok
