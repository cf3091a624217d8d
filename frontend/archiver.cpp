#include "frontend/archiver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/aligned_array.h"
#include "core/byte_state.h"
#include "data/builtin_dictionary.h"
#include "filters/file_filter.h"
#include "frontend/archive_check.h"
#include "frontend/archive_container.h"
#include "frontend/archive_file.h"
#include "frontend/archive_listing.h"
#include "frontend/command_line.h"
#include "frontend/display_name.h"
#include "frontend/bit_coder.h"
#include "frontend/extraction.h"
#include "frontend/file_operations.h"
#include "frontend/input_files.h"
#include "frontend/level_memory.h"
#include "frontend/name_input.h"
#include "frontend/progress.h"

namespace nuvok {

namespace {

constexpr const char* kDictionaryFileName = "./temp_ZNTW_dict1.dic";

// Below this many bytes of input in all, the model tables are not asked for
// 2 MiB pages (see largePagesWanted): a small file at level 8 then holds about
// 120 MB instead of the whole 1.8 GB. From here on most pages get touched and
// large pages are the faster choice.
constexpr int64_t kLargePageInput = 32768;

// The sum of the sizes in the header lines from `position` on (as far as the
// main loop would read them). Leaves the file position anywhere.
int64_t headerTotal(std::FILE* archive, long position) {
  std::fseek(archive, position, SEEK_SET);
  int64_t total = 0;
  while (const char* line = readLine(archive)) {
    const HeaderLine header = parseHeaderLine(line);
    if (header.size < 0) break;
    total += header.size;
    if (total > kMaxTotalSize) break;
  }
  return total;
}

bool fileHolds(const char* path, const unsigned char* bytes, size_t size) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  bool same = true;
  size_t i = 0;
  for (int c; same && (c = std::getc(f)) != EOF; ++i) same = i < size && c == bytes[i];
  std::fclose(f);
  return same && i == size;
}

}  // namespace

void writeBuiltinDictionaryFile() {
  if (fileHolds(kDictionaryFileName, builtinDictionary, builtinDictionarySize)) return;
  // Exclusive creation: an existing file (or a link) of that name is never
  // replaced or written through.
  std::FILE* f = std::fopen(kDictionaryFileName, "wbx");
  if (!f) {
    if (errno == EEXIST)
      std::fprintf(stderr, "nuvok: %s differs from the built-in dictionary; left as it is\n", kDictionaryFileName);
    else
      std::fprintf(stderr, "nuvok: cannot write %s: %s\n", kDictionaryFileName, std::strerror(errno));
    return;
  }
  const bool written = std::fwrite(builtinDictionary, 1, builtinDictionarySize, f) == builtinDictionarySize;
  if (std::fclose(f) != 0 || !written) {
    std::fprintf(stderr, "nuvok: cannot write %s: %s\n", kDictionaryFileName, std::strerror(errno));
    std::remove(kDictionaryFileName);
  }
}

namespace {

bool withinMemoryLimit(const Options& options, int level) {
  if (options.memoryLimit == 0) return true;
  const int64_t needed = levelMemory(level);
  if (needed <= options.memoryLimit) return true;
  std::fprintf(stderr, "nuvok: %s: level %d needs %s of memory, more than the limit of %s\n",
               options.archive.c_str(), level, formatMiB(needed).c_str(), formatMiB(options.memoryLimit).c_str());
  return false;
}

bool enterDirectory(const Options& options) {
  if (options.directory.empty() || chdir(options.directory.c_str()) == 0) return true;
  std::fprintf(stderr, "nuvok: %s: cannot change to this directory: %s\n", options.directory.c_str(),
               std::strerror(errno));
  return false;
}

const char* plural(long long n, const char* one, const char* many) { return n == 1 ? one : many; }

// Writes the header of a new archive: the magic line, one line per input
// that can be stored, the byte 26. `sources` receives the stored files in
// header order; `leftOut` counts the inputs reported and left out.
bool writeNewHeader(std::FILE* archive, const Options& options, std::vector<InputFile>& sources, int& leftOut) {
  std::fprintf(archive, "%s -%c\r\n", kProgramName, options.levelChar);
  std::vector<std::string> names = options.files;
  if (names.empty()) {
    if (isatty(STDIN_FILENO)) std::printf("Enter names of files to compress, followed by blank line\n");
    std::fflush(stdout);
    NameList list = readNames(stdin, options.nullSeparated, 511);
    leftOut += list.refused;
    names = std::move(list.names);
  }
  struct stat st;
  FileIdentity self;
  if (fstat(fileno(archive), &st) == 0) self = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  InputList inputs = collectInputs(names, &self);
  leftOut += inputs.leftOut;
  std::multimap<int, size_t> order;
  for (size_t i = 0; i < inputs.files.size(); ++i) {
    createFilter(inputs.files[i].path.c_str(), nullptr);
    order.emplace(orderKey(), i);
  }
  int64_t total = 0;
  for (const auto& [key, index] : order) {
    const InputFile& input = inputs.files[index];
    if (writeHeaderLine(archive, input.path.c_str(), input.storedName.c_str(), total))
      sources.push_back(input);
    else
      ++leftOut;
  }
  std::putc(26, archive);
  if (std::fflush(archive) != 0 || std::ferror(archive)) {
    std::fprintf(stderr, "nuvok: %s: cannot write: %s\n", options.archive.c_str(), std::strerror(errno));
    return false;
  }
  std::rewind(archive);
  return true;
}

}  // namespace

int runArchiver(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  const ParsedCommandLine parsed = parseCommandLine(argc, argv, std::getenv("NUVOK_MEMORY_LIMIT"));
  if (!parsed.ok) {
    std::fputs(parsed.error.c_str(), stderr);
    return 1;
  }
  const Options& options = parsed.options;
  if (options.mode == RunMode::Help) {
    std::fputs(usageText().c_str(), stdout);
    return 0;
  }
  if (options.mode == RunMode::Version) {
    std::printf("nuvok %s\n", NUVOK_VERSION);
    return 0;
  }
  const char* archiveName = options.archive.c_str();
  progressShown = isatty(STDOUT_FILENO);
  const bool testing = options.mode == RunMode::Test;
  const bool listing = options.mode == RunMode::List;

  // Listing and testing write nothing at all.
  if (!testing && !listing) writeBuiltinDictionaryFile();

  std::string reason;
  const ArchiveState state = probeArchive(options.archive, reason);
  if (state == ArchiveState::Refused) {
    std::fprintf(stderr, "nuvok: %s: %s\n", archiveName, reason.c_str());
    return 1;
  }
  int mode = BitCoder::Compress;
  if (state == ArchiveState::Regular) {
    if (options.mode == RunMode::Create) {
      std::fprintf(stderr, "nuvok: %s: the archive exists already; it is not overwritten\n", archiveName);
      return 1;
    }
    mode = BitCoder::Decompress;
  } else if (options.mode != RunMode::Automatic && options.mode != RunMode::Create) {
    std::fprintf(stderr, "nuvok: %s: no such archive\n", archiveName);
    return 1;
  }

  std::FILE* archive = nullptr;
  std::vector<InputFile> sources;  // creating: the stored files in header order
  int leftOut = 0;
  if (mode == BitCoder::Compress) {
    if (!withinMemoryLimit(options, options.levelChar - '0')) return 1;
    archive = createArchive(options.archive, reason);
    if (!archive) {
      std::fprintf(stderr, "nuvok: %s: %s\n", archiveName, reason.c_str());
      return 1;
    }
    if (!enterDirectory(options) || !writeNewHeader(archive, options, sources, leftOut)) return 1;
  } else {
    archive = openArchive(options.archive, reason);
    if (!archive) {
      std::fprintf(stderr, "nuvok: %s: %s\n", archiveName, reason.c_str());
      return 1;
    }
    if (!listing && !testing && !enterDirectory(options)) return 1;
  }

  const char* magic = readLine(archive);
  if (!magic || std::strncmp(magic, "nuvok -", 7) != 0) {
    std::fprintf(stderr, "nuvok: %s: not a nuvok file\n", archiveName);
    return 1;
  }
  int level = magic[std::strlen(magic) - 1] - '0';
  if (level < 0 || level > 9) level = 4;

  long headerPosition = std::ftell(archive);
  if (mode == BitCoder::Decompress) {
    for (int c; (c = std::getc(archive)) != 26;) {
      if (c == EOF) {
        std::fprintf(stderr, "nuvok: Archive %s is incomplete\n", archiveName);
        return 1;
      }
    }
  } else {
    std::fseek(archive, 0, SEEK_END);
  }
  if (listing) {
    std::fseek(archive, headerPosition, SEEK_SET);
    printListing(headerRows(archive), stdout);
    std::fclose(archive);
    return 0;
  }
  if (mode == BitCoder::Decompress && !withinMemoryLimit(options, level)) return 1;
  const long streamPosition = std::ftell(archive);
  byteState.compressionLevel = level;
  sizeHistoryBuffer(level);
  std::fseek(archive, streamPosition, SEEK_SET);

  BitCoder coder(mode, archive);
  long dataPosition = std::ftell(archive);
  largePagesWanted = headerTotal(archive, headerPosition) >= kLargePageInput;
  std::fseek(archive, dataPosition, SEEK_SET);

  int exitStatus = 0;
  int64_t total = 0;
  int files = 0;   // header lines processed
  int failed = 0;  // unpacking: files not extracted, not identical or damaged
  for (;;) {
    std::fseek(archive, headerPosition, SEEK_SET);
    const char* line = readLine(archive);
    if (!line) break;
    const HeaderLine header = parseHeaderLine(line);
    total += header.size;
    std::printf("%lld\t%s: ", static_cast<long long>(header.size), shownName(header.name, stdout).c_str());
    if (header.size < 0 || total < 0 || total > kMaxTotalSize) {
      std::printf("\n");
      break;
    }
    const std::string name = header.name;
    const int size = static_cast<int>(header.size);
    ++files;
    headerPosition = std::ftell(archive);
    std::fseek(archive, dataPosition, SEEK_SET);

    if (mode == BitCoder::Compress) {
      const size_t index = static_cast<size_t>(files - 1);
      const std::string& path = index < sources.size() ? sources[index].path : name;
      std::FILE* input = openRegularFile(path, reason);
      if (!input) {
        std::printf("not stored\n");
        std::fprintf(stderr, "nuvok: %s: %s\n", path.c_str(), reason.c_str());
        return 1;
      }
      filterType = 0;
      FileFilter* filter = createFilter(path.c_str(), &coder);
      compressFile(*filter, input, size);
      std::printf(" -> %4ld   \n", std::ftell(archive) - dataPosition);
      delete filter;
      std::fclose(input);
    } else {
      filterType = 0;
      filterType = coder.decodeByte();
      FileFilter* filter = createFilter(nullptr, &coder);
      // The word filter bounds the stream it takes by the file's size.
      filter->expectedSize = size;
      const bool good = testing ? checkFile(*filter, name.c_str(), size) : unpackFile(*filter, name.c_str(), size);
      if (!good) {
        ++failed;
        exitStatus = 1;
      }
      const bool inStep = filter->keptInStep();
      delete filter;
      if (!inStep) {
        std::fprintf(stderr, "nuvok: Archive %s is damaged: the files after %s cannot be found\n", archiveName,
                     name.c_str());
        exitStatus = 1;
        break;
      }
      if (coder.truncated()) {
        std::fprintf(stderr, "nuvok: Archive %s is truncated\n", archiveName);
        exitStatus = 1;
        break;
      }
    }
    std::fflush(stdout);
    dataPosition = std::ftell(archive);
  }

  std::fseek(archive, dataPosition, SEEK_SET);
  if (mode == BitCoder::Compress) coder.flush();
  if (mode == BitCoder::Decompress && !testing && !options.files.empty()) std::printf("No more files to extract\n");
  std::fseek(archive, 0, SEEK_END);
  const long archiveSize = std::ftell(archive);
  if (mode == BitCoder::Compress)
    std::printf("%lld -> %ld", static_cast<long long>(total), archiveSize);
  else
    std::printf("%ld -> %lld", archiveSize, static_cast<long long>(total));
  const int64_t elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  if (archiveSize > 0 && total > 0 && elapsed > 0) {
    std::printf(" (%1.4f bpc) in %1.2f sec (%1.3f KB/sec), %lld Kb", archiveSize * 8.0 / static_cast<double>(total),
                static_cast<double>(elapsed) * 0.001, static_cast<double>(total) / static_cast<double>(elapsed),
                static_cast<long long>(memoryPeak / 1024));
  }
  std::printf("\n");
  std::fflush(stdout);
  if (std::fflush(archive) != 0 || std::ferror(archive) || std::fclose(archive) != 0) {
    std::fprintf(stderr, "nuvok: %s: cannot write: %s\n", archiveName, std::strerror(errno));
    return 1;
  }
  if (mode == BitCoder::Compress) {
    if (files == 0) std::fprintf(stderr, "nuvok: %s holds no files\n", archiveName);
    if (leftOut > 0) {
      std::fprintf(stderr, "nuvok: %d %s left out of %s\n", leftOut, plural(leftOut, "input", "inputs"), archiveName);
      exitStatus = 1;
    }
  } else if (failed > 0) {
    std::fprintf(stderr, "nuvok: %d of %d %s %s\n", failed, files, plural(files, "file", "files"),
                 testing ? "damaged" : "not extracted or not identical");
  }
  return exitStatus;
}

}  // namespace nuvok
