/*
 * Decides whether a command line is a stream run and carries it out. isStreamCommand and
 * runStreamCommand each parse the arguments through the same parse function, so they see the same
 * options. runStream then lists, tests, codes named files, or filters standard input to standard
 * output, in that order of choice. The results of testing and filtering pass through report, which
 * turns them into a message and an exit status.
 */
#include "frontend/stream_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "frontend/command_line.h"
#include "frontend/stream_descriptors.h"
#include "frontend/stream_files.h"
#include "frontend/stream_format.h"
#include "frontend/stream_listing.h"
#include "frontend/stream_mode.h"

namespace nuvok {

namespace {

// Receives the decoded bytes of a test run and drops them; answering true lets the decoder go on
// to the end of the stream.
class DiscardSink : public ByteSink {
 public:
  bool write(const void*, size_t) override { return true; }
};

ParsedCommandLine parse(int argc, char** argv) {
  // Plain `nuvok` in a pipe is the compressing filter.
  static const char* const kFilter[] = {"nuvok", "--stream", nullptr};
  // Both forms hand over the same two environment variables, so their settings hold for the plain
  // filter too.
  if (argc < 2) return parseCommandLine(2, kFilter, std::getenv("NUVOK_MEMORY_LIMIT"), std::getenv("NUVOK_THREADS"));
  return parseCommandLine(argc, argv, std::getenv("NUVOK_MEMORY_LIMIT"), std::getenv("NUVOK_THREADS"));
}

bool fileIsStream(const std::string& name) {
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char magic[sizeof kStreamMagic];
  // A file shorter than the magic gives a short read and counts as no stream, as does one that
  // cannot be opened.
  const bool stream = ::read(fd, magic, sizeof magic) == static_cast<ssize_t>(sizeof magic) &&
                      hasStreamMagic(magic, sizeof magic);
  close(fd);
  return stream;
}

// Half of the physical memory: what the stream's workers may take by
// default, so that the machine stays usable.
int64_t defaultStreamMemoryLimit() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  // sysconf answers -1 for a value it cannot tell; the result is then 0.
  if (pages <= 0 || pageSize <= 0) return 0;
  // Widened before the multiplication: 4,194,304 pages of 4096 bytes are 16 GiB, which gives a
  // limit of 8 GiB.
  return static_cast<int64_t>(pages) * pageSize / 2;
}

int report(const StreamResult& result, const char* input) {
  switch (result.status) {
    case StreamStatus::Ok: return 0;
    case StreamStatus::ReadFailed:
      std::fprintf(stderr, "nuvok: %s: cannot read: %s\n", input, std::strerror(result.error));
      return 1;
    case StreamStatus::WriteFailed:
      if (result.error == EPIPE) {
        // As a filter ends when its reader has gone: by the signal.
        std::signal(SIGPIPE, SIG_DFL);
        // With the default action back in place this normally ends the process. The return below
        // serves only if the signal is blocked; 141 is 128 + 13, the status a shell shows for
        // SIGPIPE.
        std::raise(SIGPIPE);
        return 141;
      }
      std::fprintf(stderr, "nuvok: standard output: cannot write: %s\n", std::strerror(result.error));
      return 1;
    case StreamStatus::Bad:
      std::fprintf(stderr, "nuvok: %s: %s\n", input, result.message.c_str());
      return 1;
  }
  // Every listed status has returned above; this covers a value outside the enumeration.
  return 1;
}

int runStream(int argc, char** argv) {
  const ParsedCommandLine parsed = parse(argc, argv);
  if (!parsed.ok) {
    std::fputs(parsed.error.c_str(), stderr);
    return 1;
  }
  const Options& options = parsed.options;
  StreamSettings settings;
  // Turns the digit character into its number, '6' into 6.
  settings.level = options.levelChar - '0';
  settings.threads = options.threads;
  settings.blockSize = options.blockSize;
  // A limit given by the user wins over the half of physical memory.
  settings.memoryLimit = options.memoryLimit > 0 ? options.memoryLimit : defaultStreamMemoryLimit();
  if (options.mode == RunMode::List) return listStream(options.archive.c_str());
  if (options.mode == RunMode::Test) {
    const int fd = open(options.archive.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      std::fprintf(stderr, "nuvok: %s: cannot open: %s\n", options.archive.c_str(), std::strerror(errno));
      return 1;
    }
    DescriptorSource source(fd);
    DiscardSink sink;
    const StreamResult result = decompressStream(source, sink, settings);
    // The source only borrows the descriptor, so it is closed here, after the decoder has
    // returned.
    close(fd);
    // The totals are printed only for a stream that decoded to its end; otherwise report prints
    // the reason alone.
    if (result.status == StreamStatus::Ok)
      std::printf("%s: %llu frames, %llu bytes verified\n", options.archive.c_str(),
                  static_cast<unsigned long long>(result.frames), static_cast<unsigned long long>(result.bytesOut));
    return report(result, options.archive.c_str());
  }
  // Comes before SIGPIPE is ignored, so coding named files leaves the signal's action as it was.
  if (!options.files.empty()) return runStreamFiles(options.files, options.decompress, settings);
  // The reader of a pipe that goes away is a failed write, not a signal,
  // so that every worker is joined before the run ends.
  std::signal(SIGPIPE, SIG_IGN);
  DescriptorSource source(STDIN_FILENO);
  DescriptorSink sink(STDOUT_FILENO);
  if (options.decompress) {
    // Checked before any byte is read, so a user who forgot the redirection gets a message instead
    // of a program waiting for typed input.
    if (isatty(STDIN_FILENO) && !options.force) {
      std::fprintf(stderr, "nuvok: compressed data not read from a terminal (use -f to force)\n");
      return 1;
    }
    return report(decompressStream(source, sink, settings), "standard input");
  }
  // The terminal check moves to the output here, as this is the side that carries binary data.
  if (isatty(STDOUT_FILENO) && !options.force) {
    std::fprintf(stderr, "nuvok: compressed data not written to a terminal (use -f to force)\n");
    return 1;
  }
  return report(compressStream(source, sink, settings), "standard input");
}

}  // namespace

bool isStreamCommand(int argc, char** argv) {
  // Without arguments the filter runs only when something other than a terminal feeds it.
  if (argc < 2) return !isatty(STDIN_FILENO);
  const ParsedCommandLine parsed = parse(argc, argv);
  // A line that does not parse is left to the archive mode.
  if (!parsed.ok) return false;
  const Options& options = parsed.options;
  if (options.stream || options.decompress) return true;
  // Listing and testing exist in both modes, so the first bytes of the file decide; other command
  // lines are settled without opening it.
  return (options.mode == RunMode::List || options.mode == RunMode::Test) && fileIsStream(options.archive);
}

int runStreamCommand(int argc, char** argv) {
  try {
    return runStream(argc, argv);
  } catch (const std::bad_alloc&) {
    // Every worker was joined on the way out.
    std::fprintf(stderr, "nuvok: out of memory\n");
    return 1;
  }
}

}  // namespace nuvok
