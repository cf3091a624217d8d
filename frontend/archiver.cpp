#include "frontend/archiver.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/level_parameters.h"
#include "core/platform.h"
#include "data/builtin_dictionary.h"
#include "filters/file_filter.h"
#include "frontend/archive_check.h"
#include "archive/archive_container.h"
#include "frontend/archive_file.h"
#include "frontend/archive_listing.h"
#include "frontend/archive_verification.h"
#include "frontend/command_line.h"
#include "frontend/display_name.h"
#include "frontend/header_lines.h"
#include "archive/bit_coder.h"
#include "archive/coding_context.h"
#include "frontend/extraction.h"
#include "frontend/file_operations.h"
#include "frontend/input_files.h"
#include "archive/integrity_record.h"
#include "frontend/interrupt_cleanup.h"
#include "frontend/member_selection.h"
#include "frontend/name_input.h"
#include "frontend/output_directory.h"
#include "frontend/run_output.h"
#include "frontend/temporary_files.h"

namespace nuvok {

namespace {

constexpr const char* kDictionaryFileName = "./temp_ZNTW_dict1.dic";

bool fileHolds(const char* path, const unsigned char* bytes, size_t size) {
  // Only a regular file, never waited on: a FIFO of that name is not read.
  std::FILE* f = openRegularForReading(path);
  if (!f) return false;
  // Compared a block at a time (a library call per byte cost millions of
  // instructions at every start).
  unsigned char block[16384];
  bool same = true;
  size_t i = 0;
  for (;;) {
    const size_t got = std::fread(block, 1, sizeof block, f);
    same = got <= size - i && std::memcmp(block, bytes + i, got) == 0;
    i += got;
    if (!same || got < sizeof block) break;
  }
  std::fclose(f);
  return same && i == size;
}

}  // namespace

FileIdentity writeBuiltinDictionaryFile() {
  if (fileHolds(kDictionaryFileName, builtinDictionary, builtinDictionarySize)) return {};
  // An existing file (or a link) of that name is never replaced or written
  // through; the dictionary is written under a temporary name beside it and
  // then takes the name with a rename that replaces nothing, so that a run
  // killed meanwhile never leaves half a dictionary under its name.
  struct stat st;
  if (lstat(kDictionaryFileName, &st) == 0) {
    std::fprintf(stderr, "nuvok: %s %s; left as it is\n", kDictionaryFileName,
                 S_ISREG(st.st_mode) ? "differs from the built-in dictionary" : "is not a regular file");
    return {};
  }
  LockedTemporary temporary;
  const int fd = temporary.create(AT_FDCWD, O_WRONLY);
  if (fd < 0) {
    std::fprintf(stderr, "nuvok: cannot write %s: %s\n", kDictionaryFileName, std::strerror(errno));
    return {};
  }
  const char* const name = temporary.name().c_str();
  removeOnInterrupt(CleanupSlot::Dictionary, AT_FDCWD, name);
  FileIdentity written{};
  if (fstat(fd, &st) == 0) written = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  std::FILE* f = fdopen(fd, "wb");
  bool complete = f && std::fwrite(builtinDictionary, 1, builtinDictionarySize, f) == builtinDictionarySize;
  if (f) complete = std::fclose(f) == 0 && complete;
  else close(fd);
  const bool renamed = complete && fchmodat(AT_FDCWD, name, defaultFileMode(), 0) == 0 &&
                       renameWithoutReplacing(AT_FDCWD, name, AT_FDCWD, kDictionaryFileName) == 0;
  // Another run that wrote it meanwhile (EEXIST) wrote the same bytes.
  if (!renamed && errno != EEXIST)
    std::fprintf(stderr, "nuvok: cannot write %s: %s\n", kDictionaryFileName, std::strerror(errno));
  if (!renamed) unlink(name);
  keepOnInterrupt(CleanupSlot::Dictionary);
  return renamed ? written : FileIdentity{};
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

// A stored file the names do not select: decoded, since the coded stream
// only runs forward, and dropped without a line.
Unpacked passOver(FileFilter& filter, int size) {
  decodeAndDiscard(filter, size, nullptr);
  return Unpacked::Done;
}

// Writes the header of a new archive: the magic line, one line per input
// that can be stored, the byte 26. `sources` receives the stored files in
// header order; `leftOut` counts the inputs reported and left out. False,
// after a message, when it cannot be written or standard input held data
// instead of names.
bool writeNewHeader(FilterState& filters, std::FILE* archive, const Options& options, const FileIdentity& dictionary,
                    std::vector<InputFile>& sources, int& leftOut) {
  std::fprintf(archive, "%s -%c\r\n", kProgramName, options.levelChar);
  std::vector<std::string> names = options.files;
  if (names.empty()) {
    if (isatty(STDIN_FILENO)) std::printf("Enter names of files to compress, followed by blank line\n");
    std::fflush(stdout);
    NameList list = readNames(stdin, options.nullSeparated, 511);
    if (list.data) return false;
    leftOut += list.refused;
    names = std::move(list.names);
  }
  // Never stored: the archive being written, and the dictionary file this
  // run wrote (one the user had stays an input like any file).
  std::vector<ExcludedFile> excluded;
  struct stat st;
  if (fstat(fileno(archive), &st) == 0)
    excluded.push_back({{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}, options.archive,
                        "is the archive itself"});
  if (dictionary.inode != 0)
    excluded.push_back({dictionary, std::string(), "written by this run (the built-in dictionary)"});
  InputList inputs = collectInputs(names, excluded);
  leftOut += inputs.leftOut;
  std::multimap<int, size_t> order;
  for (size_t i = 0; i < inputs.files.size(); ++i) {
    createFilter(filters, inputs.files[i].path.c_str(), nullptr);
    order.emplace(orderKey(filters), i);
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

// What a run that ends early leaves to be cleaned up: the archive stream
// while it is open, and an archive being created, whose temporary file is
// removed unless the archive was completed and took its name.
struct RunCleanup {
  std::FILE* archive = nullptr;
  NewArchive created;

  // Closes the archive if it is open.
  void close() {
    if (archive) std::fclose(archive);
    archive = nullptr;
  }
  // Closes the archive and removes a partial one; the run's exit status is
  // then 1.
  int abandon() {
    created.discard(archive);
    archive = nullptr;
    return 1;
  }
};

// The main flow on `context`.
int runFlow(CodingContext& context, int argc, char** argv, RunCleanup& cleanup) {
  const auto start = std::chrono::steady_clock::now();
  const ParsedCommandLine parsed =
      parseCommandLine(argc, argv, std::getenv("NUVOK_MEMORY_LIMIT"), std::getenv("NUVOK_THREADS"));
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
  installInterruptCleanup();
  const Console& console = context.transform.console;
  const char* archiveName = options.archive.c_str();
  const bool testing = options.mode == RunMode::Test;
  const bool listing = options.mode == RunMode::List;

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

  std::FILE*& archive = cleanup.archive;
  std::vector<InputFile> sources;  // creating: the stored files in header order
  int leftOut = 0;
  if (mode == BitCoder::Compress) {
    if (!withinMemoryLimit(options, options.levelChar - '0')) return 1;
    const FileIdentity dictionary = writeBuiltinDictionaryFile();
    // The archive is written under a temporary name in its directory (taken
    // relative to the directory the run started in: -C changes the current
    // directory when creating) and takes its name only once complete. An
    // archive that is not complete is removed: on a failure (sizes of 2 GB
    // or more included), or when the run is interrupted.
    archive = cleanup.created.create(options.archive, reason);
    if (!archive) {
      std::fprintf(stderr, "nuvok: %s: %s\n", archiveName, reason.c_str());
      return 1;
    }
    if (!enterDirectory(options)) return cleanup.abandon();
    if (!writeNewHeader(context.filters, archive, options, dictionary, sources, leftOut)) return cleanup.abandon();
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
    return cleanup.abandon();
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
  const long streamStart = std::ftell(archive);
  if (listing) {
    std::fseek(archive, headerPosition, SEEK_SET);
    std::vector<ListingRow> rows = headerRows(archive);
    const bool recorded = addRecordColumns(archive, archiveName, headerPosition, streamStart, rows);
    MemberSelection selection(options.files);
    std::erase_if(rows, [&](const ListingRow& row) { return !selection.selects(row.name); });
    printListing(rows, stdout);
    cleanup.close();
    const bool allFound = reportUnmatched(selection, false);
    return recorded && allFound ? 0 : 1;
  }

  // Unpacking: the header and the integrity record are checked before
  // anything is written.
  IntegrityRecord record;
  int exitStatus = 0;
  bool salvaging = false;  // --salvage on an archive whose record cannot be used
  if (mode == BitCoder::Decompress) {
    ArchiveVerdict verdict = verifyArchive(archive, archiveName, headerPosition, streamStart, options.salvage);
    salvaging = verdict.refused && verdict.salvageable && options.salvage;
    if (verdict.refused && !salvaging) return 1;
    if (verdict.damaged) exitStatus = 1;
    // Salvaging, the record verifies nothing.
    if (!salvaging) record = std::move(verdict.record);
    if (!withinMemoryLimit(options, level)) return 1;
  }
  // The header lines as the loop below takes them: their count and the sum
  // of their sizes (which decides the pages of the tables made next).
  std::fseek(archive, headerPosition, SEEK_SET);
  const std::vector<ListingRow> headerFiles = headerRows(archive);
  int64_t inputTotal = 0;
  for (const ListingRow& row : headerFiles) inputTotal += row.size;
  context.engine.memory.largePagesWanted = inputTotal >= kLargePageInput;
  std::fseek(archive, streamStart, SEEK_SET);

  // Extraction, listing and testing run on one thread, tables included; a
  // second thread for compression is kept before the tables are made.
  const bool secondThread = usesSecondThread(mode, level, inputTotal, options.threads, processorsAvailable());
  context.engine.setThreads(mode == BitCoder::Compress ? options.threads : 1, secondThread);
  BitCoder& coder =
      context.openCoder(level, mode, archive, record.status == RecordStatus::Valid ? record.start : INT64_MAX);
  long dataPosition = std::ftell(archive);
  if (secondThread) context.model()->startPipeline();
  // Unpacking: the header lines the names select, and where decoding can
  // stop.
  MemberSelection selection(mode == BitCoder::Decompress ? options.files : std::vector<std::string>{});
  std::vector<char> chosen;
  size_t chosenEnd = 0;
  for (const ListingRow& row : headerFiles) {
    chosen.push_back(selection.selects(row.name));
    if (chosen.back()) chosenEnd = chosen.size();
  }

  // The per-file lines and the progress line, over the bytes decoding
  // goes through (to the last selected file).
  int64_t workBytes = 0;
  const size_t workFiles = selection.narrowed() ? chosenEnd : headerFiles.size();
  for (size_t i = 0; i < workFiles; ++i) workBytes += headerFiles[i].size;
  RunOutput shown(context.transform.console, options.quiet, options.verbose, workBytes, static_cast<int>(workFiles));

  const OutputDirectory output;
  if (mode == BitCoder::Decompress && !testing && !output.ok()) {
    std::fprintf(stderr, "nuvok: cannot open the current directory: %s\n", std::strerror(errno));
    return 1;
  }
  std::vector<FileIntegrity> stored;  // creating: the record's entries
  int64_t total = 0;
  int files = 0;   // header lines processed
  int failed = 0;  // unpacking: files not extracted, not identical or damaged
  int changedFiles = 0;  // creating: files that changed while being read
  int unpacked = 0;      // unpacking: files extracted, identical or verified
  bool completed = false;  // every header line was handled
  for (;;) {
    std::fseek(archive, headerPosition, SEEK_SET);
    const char* line = readLine(archive);
    if (!line) {
      completed = true;
      break;
    }
    if (selection.narrowed() && static_cast<size_t>(files) >= chosenEnd) break;
    const HeaderLine header = parseHeaderLine(line);
    total += header.size;
    const bool selected = static_cast<size_t>(files) >= chosen.size() || chosen[static_cast<size_t>(files)];
    if (header.size >= 0) shown.beginFile(files + 1, header.name, header.size);
    if (selected) console.note("%lld\t%s: ", static_cast<long long>(header.size), shownName(header.name, stdout).c_str());
    if (header.size < 0 || total < 0 || total > kMaxTotalSize) {
      if (selected) console.note("\n");
      break;
    }
    const std::string name = header.name;
    const int size = static_cast<int>(header.size);
    const size_t index = static_cast<size_t>(files);
    ++files;
    headerPosition = std::ftell(archive);
    const bool lastFile = static_cast<size_t>(files) == headerFiles.size();
    std::fseek(archive, dataPosition, SEEK_SET);

    if (mode == BitCoder::Compress) {
      const std::string& path = index < sources.size() ? sources[index].path : name;
      // A file that vanished or became something else since its header line
      // was written is stored as a changed file (its size of 255 bytes), so
      // that every other file is still archived.
      std::FILE* input = openRegularFile(path, reason);
      struct stat before;
      const bool readable = input && fstat(fileno(input), &before) == 0;
      if (!readable) {
        if (input) reason = std::strerror(errno);
        if (input) std::fclose(input);
        input = nullptr;
        std::memset(&before, 0, sizeof before);
      }
      context.filters.filterType = 0;
      const std::unique_ptr<FileFilter> filter(createFilter(context.filters, readable ? path.c_str() : nullptr, &coder));
      const StoredFile file = compressFile(coder, *filter, input, size);
      coder.drain();
      console.note(" -> %4ld   \n", std::ftell(archive) - dataPosition);
      struct stat after;
      const bool statted = readable && fstat(fileno(input), &after) == 0;
      if (input) std::fclose(input);
      const bool changed = !statted || file.lengthChanged || after.st_size != size ||
                           after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
                           after.st_mtim.tv_nsec != before.st_mtim.tv_nsec;
      if (!readable) {
        std::fprintf(stderr, "nuvok: %s: changed while being read (%s); stored as %d bytes of 255\n",
                     shownName(path, stderr).c_str(), reason.c_str(), size);
      } else if (changed) {
        std::fprintf(stderr, "nuvok: %s: changed while being read; stored as its first %d bytes%s\n",
                     shownName(path, stderr).c_str(), size,
                     file.lengthChanged ? ", padded with 255 where it was shorter" : "");
      }
      if (changed) {
        ++changedFiles;
        exitStatus = 1;
      }
      const uint32_t permissions = readable ? static_cast<uint32_t>(before.st_mode & 07777) : 0600u;
      stored.push_back({static_cast<uint64_t>(size), file.hash, permissions | (changed ? kChangedWhileArchived : 0u),
                        static_cast<int64_t>(before.st_mtim.tv_sec) * 1000000000 + before.st_mtim.tv_nsec});
      if (std::fflush(archive) != 0 || std::ferror(archive)) {
        std::fprintf(stderr, "nuvok: cannot write %s: %s\n", archiveName, std::strerror(errno));
        return cleanup.abandon();
      }
    } else {
      context.filters.filterType = 0;
      context.filters.filterType = coder.decodeByte();
      std::unique_ptr<FileFilter> filter(createFilter(context.filters, nullptr, &coder));
      // The word filter bounds the stream it takes by the file's size.
      filter->expectedSize = size;
      // The header was checked to have as many lines as the record has files.
      const FileIntegrity* expected =
          record.status == RecordStatus::Valid && index < record.files.size() ? &record.files[index] : nullptr;
      // Salvaged files never take their stored names.
      const std::string target = salvaging ? name + kSalvagedSuffix : name;
      const Unpacked result = !selected ? passOver(*filter, size)
                              : testing ? checkFile(*filter, name.c_str(), size, expected, lastFile)
                                        : unpackFile(output, *filter, target.c_str(), size, expected, lastFile);
      if (result != Unpacked::Done) {
        ++failed;
        exitStatus = 1;
      } else if (selected) {
        ++unpacked;
      }
      const bool inStep = filter->keptInStep();
      // Without a record nothing would show the files after one that could
      // not be decoded to be wrong.
      const bool undecodable = filter->failure() && record.status != RecordStatus::Valid;
      filter.reset();
      const auto stopUntrusted = [&] {
        std::fprintf(stderr, "nuvok: %s is damaged: the files after %s cannot be trusted; %s stopped\n", archiveName,
                     shownName(name, stderr).c_str(), testing ? "testing" : "extraction");
      };
      if (result == Unpacked::Damaged && !coder.truncated()) {
        stopUntrusted();
        break;
      }
      if (result == Unpacked::WriteFailed) {
        console.note("not extracted\n");
        break;
      }
      if (!inStep) {
        std::fprintf(stderr, "nuvok: Archive %s is damaged: the files after %s cannot be found\n", archiveName,
                     shownName(name, stderr).c_str());
        exitStatus = 1;
        break;
      }
      if (result == Unpacked::Failed && undecodable && !coder.truncated()) {
        stopUntrusted();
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

  if (mode == BitCoder::Decompress && completed && record.status == RecordStatus::Absent && !salvaging &&
      !nothingAfterTheLastFile(archive, archiveName, coder.streamEndReached()))
    exitStatus = 1;
  std::fseek(archive, dataPosition, SEEK_SET);
  if (mode == BitCoder::Compress) {
    coder.flush();
    if (!options.bare && !appendIntegrityRecord(archive, archiveName, streamStart, stored)) {
      return cleanup.abandon();
    }
    if (std::fflush(archive) != 0 || std::ferror(archive)) {
      std::fprintf(stderr, "nuvok: cannot write %s: %s\n", archiveName, std::strerror(errno));
      return cleanup.abandon();
    }
  }
  if (mode == BitCoder::Decompress && !reportUnmatched(selection, options.mode == RunMode::Automatic)) exitStatus = 1;
  std::fseek(archive, 0, SEEK_END);
  // With names, decoding may stop after the last selected file: the line
  // then gives the archive's bytes read (header and coded data up to there)
  // and the bytes decoded.
  const long archiveSize = selection.narrowed() && !completed ? dataPosition : std::ftell(archive);
  shown.finish();
  // No statistics after a failed run.
  if (exitStatus == 0 && shown.statistics()) {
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
  }
  std::fflush(stdout);
  if (mode == BitCoder::Compress) {
    // Complete: the archive takes its name, never replacing anything.
    std::FILE* const finished = archive;
    archive = nullptr;
    if (!cleanup.created.commit(finished, reason)) {
      std::fprintf(stderr, "nuvok: %s: %s\n", archiveName, reason.c_str());
      return 1;
    }
  } else {
    const bool flushFailed = std::fflush(archive) != 0 || std::ferror(archive);
    const bool closeFailed = std::fclose(archive) != 0;
    archive = nullptr;
    if (flushFailed || closeFailed) {
      std::fprintf(stderr, "nuvok: %s: cannot write: %s\n", archiveName, std::strerror(errno));
      return 1;
    }
  }
  if (mode == BitCoder::Compress) {
    if (files == 0) std::fprintf(stderr, "nuvok: %s holds no files\n", archiveName);
    if (changedFiles > 0)
      std::fprintf(stderr, "nuvok: %d %s changed while being read; extraction leaves %s out\n", changedFiles,
                   plural(changedFiles, "file", "files"), plural(changedFiles, "it", "them"));
    if (leftOut > 0) {
      std::fprintf(stderr, "nuvok: %d %s left out of %s\n", leftOut, plural(leftOut, "input", "inputs"), archiveName);
      exitStatus = 1;
    }
  } else if (failed > 0) {
    // Of all the stored files (or those the names select); extracting, also
    // those after a stop.
    const int storedFiles = static_cast<int>(selection.narrowed() ? std::count(chosen.begin(), chosen.end(), 1)
                                                                  : static_cast<long>(headerFiles.size()));
    std::fprintf(stderr, "nuvok: %d of %d %s %s\n", testing ? failed : storedFiles - unpacked, storedFiles,
                 plural(storedFiles, "file", "files"), testing ? "damaged" : "not extracted or not identical");
  }
  return exitStatus;
}

}  // namespace

int runArchiver(CodingContext& context, int argc, char** argv) {
  RunCleanup cleanup;
  int status;
  try {
    status = runFlow(context, argc, argv, cleanup);
  } catch (const RunEnded& ended) {
    status = ended.status;
    if (ended.message) std::fprintf(stderr, "nuvok: %s\n", ended.message);
    cleanup.abandon();
  }
  cleanup.close();
  return status;
}

int runArchiver(int argc, char** argv) {
  const auto context = std::make_unique<CodingContext>();
  return runArchiver(*context, argc, argv);
}

}  // namespace nuvok
