#include "frontend/archiver.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/platform.h"
#include "data/builtin_dictionary.h"
#include "filters/file_filter.h"
#include "frontend/archive_container.h"
#include "frontend/bit_coder.h"
#include "frontend/coding_context.h"
#include "frontend/extraction.h"
#include "frontend/file_operations.h"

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

void printUsage(int level) {
  std::printf(
      "nuvok %s: lossless archiver for text, with context-mixing compression\n"
      "and an English word transform\n"
      "\n"
      "To compress:\n"
      "  nuvok -level archive files... (archive will be created)\n"
      "or (Windows):\n"
      "  dir/b | nuvok archive  (file names read from input)\n"
      "\n"
      "level: -0 = store, -1 -2 -3 = faster (uses 21, 28, 42 MB)\n"
      "-4 -5 -6 -7 -8 = smaller (uses 120, 225, 450, 900, 1800 MB)\n"
      "level -%d is default\n"
      "\n"
      "To extract or compare:\n"
      "  nuvok archive  (extracts to stored names)\n"
      "\n"
      "To view contents: more < archive\n"
      "\n",
      NUVOK_VERSION, level);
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

// The main flow on `context`. `archive` is the archive stream while it is
// open (null otherwise); the caller closes it if the flow leaves it open.
int runFlow(CodingContext& context, int argc, char** argv, std::FILE*& archive) {
  const auto start = std::chrono::steady_clock::now();
  if (argc < 2) {
    printUsage(4);
    return 0;
  }
  char levelChar = '4';
  if (argv[1][0] == '-') {
    int c = static_cast<unsigned char>(argv[1][1]);
    if (c < 32 || c > 127) c = ' ';
    if (c < '0' || c > '9') {
      std::fprintf(stderr, "Bad option -%c (use -0 to -9)\n", c);
      return 1;
    }
    levelChar = static_cast<char>(c);
    ++argv;
    --argc;
    if (argc < 2) {
      std::fprintf(stderr, "nuvok: no archive name after -%c\n", c);
      return 1;
    }
  }
  const char* archiveName = argv[1];

  writeBuiltinDictionaryFile();

  int mode = BitCoder::Compress;
  archive = std::fopen(archiveName, "rb");
  if (archive) {
    mode = BitCoder::Decompress;
    std::fclose(archive);
    archive = nullptr;
  } else {
    if (errno != ENOENT) {
      // The name exists but cannot be read: never create over it.
      std::perror(archiveName);
      return 1;
    }
    archive = std::fopen(archiveName, "wbx");
    if (!archive) {
      std::perror(archiveName);
      return 1;
    }
    std::fprintf(archive, "%s -%c\r\n", kProgramName, levelChar);

    std::vector<std::string> names;
    if (argc <= 2) {
      std::printf("Enter names of files to compress, followed by blank line\n");
      while (const char* line = readLine(stdin)) {
        if (!*line) break;
        names.emplace_back(line);
      }
    } else {
      for (int i = 2; i < argc; ++i) names.emplace_back(argv[i]);
    }
    std::multimap<int, std::string> order;
    for (const std::string& name : names) {
      createFilter(context.filters, name.c_str(), nullptr);
      order.emplace(orderKey(context.filters), name);
    }
    int64_t total = 0;
    for (const auto& [key, name] : order) writeHeaderLine(archive, name.c_str(), total);
    std::putc(26, archive);
    const bool failed = std::fflush(archive) != 0 || std::ferror(archive);
    const bool closeFailed = std::fclose(archive) != 0;
    archive = nullptr;
    if (failed || closeFailed) {
      std::perror(archiveName);
      return 1;
    }
  }

  archive = std::fopen(archiveName, mode == BitCoder::Decompress ? "rb" : "r+b");
  if (!archive) {
    std::perror(archiveName);
    return 1;
  }
  const char* magic = readLine(archive);
  if (!magic || std::strncmp(magic, "nuvok -", 7) != 0) {
    std::fprintf(stderr, "%s: not a nuvok file\n", archiveName);
    return 1;
  }
  int level = magic[std::strlen(magic) - 1] - '0';
  if (level < 0 || level > 9) level = 4;
  context.engine.byteState.compressionLevel = level;
  sizeHistoryBuffer(context.engine, level);

  long headerPosition = std::ftell(archive);
  if (mode == BitCoder::Decompress) {
    for (int c; (c = std::getc(archive)) != 26;) {
      if (c == EOF) {
        std::fprintf(stderr, "Archive %s is incomplete\n", archiveName);
        return 1;
      }
    }
  } else {
    std::fseek(archive, 0, SEEK_END);
  }
  BitCoder& coder = context.openCoder(mode, archive);
  long dataPosition = std::ftell(archive);
  context.engine.memory.largePagesWanted = headerTotal(archive, headerPosition) >= kLargePageInput;
  std::fseek(archive, dataPosition, SEEK_SET);

  int exitStatus = 0;
  int64_t total = 0;
  for (;;) {
    std::fseek(archive, headerPosition, SEEK_SET);
    const char* line = readLine(archive);
    if (!line) break;
    const HeaderLine header = parseHeaderLine(line);
    total += header.size;
    std::printf("%lld\t%s: ", static_cast<long long>(header.size), header.name);
    if (header.size < 0 || total < 0 || total > kMaxTotalSize) break;
    const std::string name = header.name;
    const int size = static_cast<int>(header.size);
    headerPosition = std::ftell(archive);
    std::fseek(archive, dataPosition, SEEK_SET);

    if (mode == BitCoder::Compress) {
      std::FILE* input = std::fopen(name.c_str(), "rb");
      if (!input) {
        std::perror(name.c_str());
        return 1;
      }
      context.filters.filterType = 0;
      const std::unique_ptr<FileFilter> filter(createFilter(context.filters, name.c_str(), &coder));
      compressFile(coder, *filter, input, size);
      std::printf(" -> %4ld   \n", std::ftell(archive) - dataPosition);
      std::fclose(input);
    } else {
      context.filters.filterType = 0;
      context.filters.filterType = coder.decodeByte();
      std::unique_ptr<FileFilter> filter(createFilter(context.filters, nullptr, &coder));
      // The word filter bounds the stream it takes by the file's size.
      filter->expectedSize = size;
      if (!unpackFile(*filter, name.c_str(), size)) exitStatus = 1;
      const bool inStep = filter->keptInStep();
      filter.reset();
      if (!inStep) {
        std::fprintf(stderr, "Archive %s is damaged: the files after %s cannot be found\n", archiveName, name.c_str());
        exitStatus = 1;
        break;
      }
      if (coder.truncated()) {
        std::fprintf(stderr, "Archive %s is truncated\n", archiveName);
        exitStatus = 1;
        break;
      }
    }
    std::fflush(stdout);
    dataPosition = std::ftell(archive);
  }

  std::fseek(archive, dataPosition, SEEK_SET);
  if (mode == BitCoder::Compress) coder.flush();
  if (mode == BitCoder::Decompress && argc > 2) std::printf("No more files to extract\n");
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
                static_cast<long long>(context.engine.memory.peak / 1024));
  }
  std::printf("\n");
  const bool failed = std::fflush(archive) != 0 || std::ferror(archive);
  const bool closeFailed = std::fclose(archive) != 0;
  archive = nullptr;
  if (failed || closeFailed) {
    std::perror(archiveName);
    return 1;
  }
  return exitStatus;
}

}  // namespace

int runArchiver(CodingContext& context, int argc, char** argv) {
  std::FILE* archive = nullptr;
  int status;
  try {
    status = runFlow(context, argc, argv, archive);
  } catch (const RunEnded& ended) {
    status = ended.status;
  }
  if (archive) std::fclose(archive);
  return status;
}

int runArchiver(int argc, char** argv) {
  const auto context = std::make_unique<CodingContext>();
  return runArchiver(*context, argc, argv);
}

}  // namespace nuvok
