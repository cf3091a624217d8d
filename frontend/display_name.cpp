#include "frontend/display_name.h"

#include <unistd.h>

#include <cerrno>

namespace nuvok {

std::string escapedName(const std::string& name) {
  std::string shown;
  for (const char ch : name) {
    // Unsigned, so that bytes from 128 up, as in UTF-8 names, are not taken for values below 32.
    const unsigned char c = static_cast<unsigned char>(ch);
    const char* named = nullptr;
    switch (c) {
      case '\n': named = "\\n"; break;
      case '\t': named = "\\t"; break;
      case '\r': named = "\\r"; break;
      case '\a': named = "\\a"; break;
      case '\b': named = "\\b"; break;
      case '\f': named = "\\f"; break;
      case '\v': named = "\\v"; break;
      case '\\': named = "\\\\"; break;
      default: break;
    }
    if (named) {
      shown += named;
    } else if (c < 32 || c == 127) {
      // Top two, middle three and low three bits: byte 27 gives 0, 3, 3, shown as \033.
      shown += '\\';
      shown += static_cast<char>('0' + (c >> 6));
      shown += static_cast<char>('0' + ((c >> 3) & 7));
      shown += static_cast<char>('0' + (c & 7));
    } else {
      shown += ch;
    }
  }
  return shown;
}

std::string shownName(const std::string& name, std::FILE* stream) {
  // A message may print the system's reason beside the name: isatty must
  // not change errno (it sets ENOTTY).
  const int error = errno;
  // While the progress line is shown, standard error is a stream of the
  // progress display's own, without a descriptor, that writes to fd 2.
  const int fd = fileno(stream);
  const bool terminal = fd >= 0 ? isatty(fd) : stream == stderr && isatty(STDERR_FILENO);
  errno = error;
  return terminal ? escapedName(name) : name;
}

}  // namespace nuvok
