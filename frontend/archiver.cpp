#include "frontend/archiver.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <utility>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/aligned_array.h"
#include "core/byte_state.h"
#include "data/builtin_dictionary.h"
#include "filters/file_filter.h"
#include "frontend/archive_container.h"
#include "frontend/archive_verification.h"
#include "frontend/bit_coder.h"
#include "frontend/extraction.h"
#include "frontend/file_operations.h"
#include "frontend/integrity_record.h"
#include "frontend/interrupt_cleanup.h"
#include "frontend/output_directory.h"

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
  // An existing file (or a link) of that name is never replaced or written
  // through; the dictionary is written under a temporary name beside it and
  // then takes the name with a rename that replaces nothing, so that a run
  // killed meanwhile never leaves half a dictionary under its name.
  struct stat st;
  if (lstat(kDictionaryFileName, &st) == 0) {
    std::fprintf(stderr, "nuvok: %s differs from the built-in dictionary; left as it is\n", kDictionaryFileName);
    return;
  }
  char temporary[] = "./temp_ZNTW_dict1.dic.XXXXXX";
  const int fd = mkstemp(temporary);
  if (fd < 0) {
    std::fprintf(stderr, "nuvok: cannot write %s: %s\n", kDictionaryFileName, std::strerror(errno));
    return;
  }
  removeOnInterrupt(CleanupSlot::Dictionary, AT_FDCWD, temporary);
  std::FILE* f = fdopen(fd, "wb");
  bool written = f && std::fwrite(builtinDictionary, 1, builtinDictionarySize, f) == builtinDictionarySize;
  if (f) written = std::fclose(f) == 0 && written;
  else close(fd);
  const bool renamed = written && fchmodat(AT_FDCWD, temporary, defaultFileMode(), 0) == 0 &&
                       renameWithoutReplacing(AT_FDCWD, temporary, AT_FDCWD, kDictionaryFileName) == 0;
  // Another run that wrote it meanwhile (EEXIST) wrote the same bytes.
  if (!renamed && errno != EEXIST)
    std::fprintf(stderr, "nuvok: cannot write %s: %s\n", kDictionaryFileName, std::strerror(errno));
  if (!renamed) unlink(temporary);
  keepOnInterrupt(CleanupSlot::Dictionary);
}

int runArchiver(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  installInterruptCleanup();
  // --bare: the archive exactly as the format alone defines it, without the
  // integrity record.
  bool bare = false;
  if (argc > 1 && std::strcmp(argv[1], "--bare") == 0) {
    bare = true;
    ++argv;
    --argc;
  }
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

  int mode = BitCoder::Compress;
  std::FILE* archive = std::fopen(archiveName, "rb");
  // A created archive that is not complete is removed: on a failure here, or
  // when the run is interrupted.
  bool archiveCreated = false;
  const auto abandonArchive = [&] {
    if (archiveCreated) unlink(archiveName);
    keepOnInterrupt(CleanupSlot::Archive);
    return 1;
  };
  if (archive) {
    mode = BitCoder::Decompress;
    std::fclose(archive);
  } else {
    if (errno != ENOENT) {
      // The name exists but cannot be read: never create over it.
      std::perror(archiveName);
      return 1;
    }
    writeBuiltinDictionaryFile();
    archive = std::fopen(archiveName, "wbx");
    if (!archive) {
      std::perror(archiveName);
      return 1;
    }
    archiveCreated = true;
    removeOnInterrupt(CleanupSlot::Archive, AT_FDCWD, archiveName);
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
      createFilter(name.c_str(), nullptr);
      order.emplace(orderKey(), name);
    }
    int64_t total = 0;
    for (const auto& [key, name] : order) writeHeaderLine(archive, name.c_str(), total);
    std::putc(26, archive);
    if (std::fflush(archive) != 0 || std::ferror(archive) || std::fclose(archive) != 0) {
      std::fprintf(stderr, "nuvok: cannot write %s: %s\n", archiveName, std::strerror(errno));
      return abandonArchive();
    }
  }

  archive = std::fopen(archiveName, mode == BitCoder::Decompress ? "rb" : "r+b");
  if (!archive) {
    std::perror(archiveName);
    return abandonArchive();
  }
  const char* magic = readLine(archive);
  if (!magic || std::strncmp(magic, "nuvok -", 7) != 0) {
    std::fprintf(stderr, "%s: not a nuvok file\n", archiveName);
    return abandonArchive();
  }
  int level = magic[std::strlen(magic) - 1] - '0';
  if (level < 0 || level > 9) level = 4;
  byteState.compressionLevel = level;
  sizeHistoryBuffer(level);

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
  const long streamStart = std::ftell(archive);

  // Unpacking: the header and the integrity record are checked before
  // anything is written.
  IntegrityRecord record;
  int exitStatus = 0;
  if (mode == BitCoder::Decompress) {
    ArchiveVerdict verdict = verifyArchive(archive, archiveName, headerPosition, streamStart);
    if (verdict.headerDamaged) {
      std::fclose(archive);
      return 1;
    }
    if (verdict.damaged) exitStatus = 1;
    record = std::move(verdict.record);
    std::fseek(archive, streamStart, SEEK_SET);
  }
  BitCoder coder(mode, archive, record.status == RecordStatus::Valid ? record.start : INT64_MAX);
  long dataPosition = std::ftell(archive);
  largePagesWanted = headerTotal(archive, headerPosition) >= kLargePageInput;
  std::fseek(archive, dataPosition, SEEK_SET);

  const OutputDirectory output;
  if (mode == BitCoder::Decompress && !output.ok()) {
    std::fprintf(stderr, "nuvok: cannot open the current directory: %s\n", std::strerror(errno));
    return 1;
  }
  std::vector<FileIntegrity> stored;
  int64_t total = 0;
  bool completed = false;  // every header line was handled
  for (size_t index = 0;; ++index) {
    std::fseek(archive, headerPosition, SEEK_SET);
    const char* line = readLine(archive);
    if (!line) {
      completed = true;
      break;
    }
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
      struct stat before;
      if (!input || fstat(fileno(input), &before) != 0) {
        std::perror(name.c_str());
        return abandonArchive();
      }
      filterType = 0;
      FileFilter* filter = createFilter(name.c_str(), &coder);
      const StoredFile file = compressFile(*filter, input, size);
      std::printf(" -> %4ld   \n", std::ftell(archive) - dataPosition);
      delete filter;
      struct stat after;
      const bool statted = fstat(fileno(input), &after) == 0;
      std::fclose(input);
      if (file.lengthChanged || !statted || after.st_size != size || after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
          after.st_mtim.tv_nsec != before.st_mtim.tv_nsec) {
        std::fprintf(stderr, "nuvok: %s: changed while being read; stored as its first %d bytes%s\n", name.c_str(),
                     size, file.lengthChanged ? ", padded with 255 where it was shorter" : "");
        exitStatus = 1;
      }
      stored.push_back({static_cast<uint64_t>(size), file.hash, static_cast<uint32_t>(before.st_mode & 07777),
                        static_cast<int64_t>(before.st_mtim.tv_sec) * 1000000000 + before.st_mtim.tv_nsec});
      if (std::fflush(archive) != 0 || std::ferror(archive)) {
        std::fprintf(stderr, "nuvok: cannot write %s: %s\n", archiveName, std::strerror(errno));
        std::fclose(archive);
        return abandonArchive();
      }
    } else {
      filterType = 0;
      filterType = coder.decodeByte();
      FileFilter* filter = createFilter(nullptr, &coder);
      // The word filter bounds the stream it takes by the file's size.
      filter->expectedSize = size;
      // The header was checked to have as many lines as the record has files.
      const FileIntegrity* expected =
          record.status == RecordStatus::Valid && index < record.files.size() ? &record.files[index] : nullptr;
      const Unpacked result = unpackFile(output, *filter, name.c_str(), size, expected);
      if (result != Unpacked::Done) exitStatus = 1;
      const bool inStep = filter->keptInStep();
      delete filter;
      if (result == Unpacked::Damaged) {
        std::fprintf(stderr, "nuvok: %s is damaged: the files after %s cannot be trusted; extraction stopped\n",
                     archiveName, name.c_str());
        break;
      }
      if (result == Unpacked::WriteFailed) {
        std::printf("not extracted\n");
        break;
      }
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

  if (mode == BitCoder::Decompress && completed && record.status == RecordStatus::Absent &&
      !nothingAfterTheLastFile(archive, archiveName, coder.streamEndReached()))
    exitStatus = 1;
  std::fseek(archive, dataPosition, SEEK_SET);
  if (mode == BitCoder::Compress) {
    coder.flush();
    if (!bare && !appendIntegrityRecord(archive, archiveName, streamStart, stored)) {
      std::fclose(archive);
      return abandonArchive();
    }
    if (std::fflush(archive) != 0 || std::ferror(archive)) {
      std::fprintf(stderr, "nuvok: cannot write %s: %s\n", archiveName, std::strerror(errno));
      std::fclose(archive);
      return abandonArchive();
    }
  }
  if (mode == BitCoder::Decompress && argc > 2) std::printf("No more files to extract\n");
  std::fseek(archive, 0, SEEK_END);
  const long archiveSize = std::ftell(archive);
  // No statistics after a failed run.
  if (exitStatus == 0 && mode == BitCoder::Compress)
    std::printf("%lld -> %ld", static_cast<long long>(total), archiveSize);
  else if (exitStatus == 0)
    std::printf("%ld -> %lld", archiveSize, static_cast<long long>(total));
  const int64_t elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  if (exitStatus == 0 && archiveSize > 0 && total > 0 && elapsed > 0) {
    std::printf(" (%1.4f bpc) in %1.2f sec (%1.3f KB/sec), %lld Kb", archiveSize * 8.0 / static_cast<double>(total),
                static_cast<double>(elapsed) * 0.001, static_cast<double>(total) / static_cast<double>(elapsed),
                static_cast<long long>(memoryPeak / 1024));
  }
  if (exitStatus == 0) std::printf("\n");
  if (std::fflush(archive) != 0 || std::ferror(archive) || std::fclose(archive) != 0) {
    std::perror(archiveName);
    return mode == BitCoder::Compress ? abandonArchive() : 1;
  }
  keepOnInterrupt(CleanupSlot::Archive);
  return exitStatus;
}

}  // namespace nuvok
