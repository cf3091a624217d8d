/*
 * Works out the running program's directory from /proc/self/exe, or hands back an override when
 * one is set. The lookup runs afresh on each call, so a new override shows at once in dictionary
 * paths built afterwards.
 */
#include "wordtransform/module_directory.h"

#include <unistd.h>

#include <optional>
#include <vector>

namespace nuvok {

namespace {
std::optional<std::string> directoryOverride;
}

std::string moduleDirectory() {
  // Returned unchanged, so the override must bring its own final slash.
  if (directoryOverride) return *directoryOverride;
  // readlink does not say how long the target is; grow until it fits.
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0) return std::string();
    // A result that fills the buffer may be cut short: 256 bytes in a buffer of 256 leads to
    // another try with 512.
    if (static_cast<size_t>(n) < buffer.size()) {
      std::string path(buffer.data(), static_cast<size_t>(n));
      const size_t slash = path.rfind('/');
      if (slash != std::string::npos) path.resize(slash + 1);
      return path;
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string dictionaryDirectory() { return moduleDirectory() + "./"; }

std::string dictionaryPath(const std::string& name) { return dictionaryDirectory() + name; }

void overrideModuleDirectory(const std::string* directory) {
  if (directory)
    directoryOverride = *directory;
  else
    directoryOverride.reset();
}

}  // namespace nuvok
