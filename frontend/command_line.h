#pragma once
// The command line: options, the archive name and the file names, parsed
// into one struct before anything is read or written.
#include <cstdint>
#include <string>
#include <vector>

namespace nuvok {

enum class RunMode {
  Automatic,  // create when the archive does not exist, else extract or compare
  Create,
  Extract,
  List,
  Test,
  Help,
  Version,
};

struct Options {
  RunMode mode = RunMode::Automatic;
  char levelChar = '4';  // '0' to '9'
  std::string archive;
  std::vector<std::string> files;  // names after the archive (streams: every name), in order
  std::string directory;           // -C: work in this directory (empty: stay)
  bool nullSeparated = false;      // names on standard input end with NUL
  bool bare = false;               // write the archive without the integrity record
  bool salvage = false;            // extract an archive whose record is unusable, under marked names
  bool quiet = false;              // -q: no per-file lines, no progress line, no statistics line
  bool verbose = false;            // -v: per-file lines and the statistics line even with -q
  int64_t memoryLimit = 0;         // bytes; 0 when there is no limit
  int threads = 0;                 // 1 to kMaxThreads: at most this many; 0: automatic
  // The stream filter (standard input to standard output, or the files
  // named): --stream, or -d.
  bool stream = false;
  bool decompress = false;   // -d: decode a stream
  bool force = false;        // -f: write a stream to a terminal all the same
  int64_t blockSize = 0;     // --block-size; 0: the level's
};

// The largest thread count --threads accepts.
constexpr int kMaxThreads = 64;

struct ParsedCommandLine {
  bool ok = false;
  std::string error;  // the message for standard error when not ok
  Options options;
};

// Parses argv. `memoryLimitVariable` is the value of NUVOK_MEMORY_LIMIT and
// `threadsVariable` that of NUVOK_THREADS (each null when unset; an empty
// value is refused, naming the variable, as the empty option value is);
// --memory-limit and --threads take precedence over them. An unknown short
// option gives "nuvok: Bad option -c (use -0 to -9, or --help)". With no
// argument at all the mode is Help (in a pipe, the program runs the stream
// filter instead and never comes here).
ParsedCommandLine parseCommandLine(int argc, const char* const* argv, const char* memoryLimitVariable,
                                   const char* threadsVariable);

// Reads a memory size: decimal bytes, or a number followed by K, M or G
// (optionally "iB" or "B"; powers of 1024). False when it is not one.
bool parseMemorySize(const std::string& text, int64_t& bytes);

// Reads a thread count: a decimal number from 1 to kMaxThreads. False when
// it is not one.
bool parseThreadCount(const std::string& text, int& threads);

// The text printed by --help.
std::string usageText();

}  // namespace nuvok
