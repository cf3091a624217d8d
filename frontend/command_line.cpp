/*
 * Turns the program's arguments and two optional environment values into one ParsedCommandLine,
 * and builds the help text. parseCommandLine walks the arguments in order, hands those that start
 * with '-' to a Parser, which writes into a single shared result, and keeps the others as
 * operands. The environment values are applied after the walk, because only then is it known
 * whether the matching option was given. Last, the operands become stream file names, or an
 * archive name followed by file names. The first failure stores its message in the result and ends
 * the parse, so a caller has to look at ok before using the options.
 */
#include "frontend/command_line.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/level_parameters.h"
#include "frontend/stream_format.h"

namespace nuvok {

namespace {

// The message the first option has always had for a character that is not
// a level digit.
std::string badOption(int c) {
  // Control characters and bytes above 127, such as one byte of a UTF-8 sequence, are shown as a
  // space so that they don't reach the terminal raw.
  if (c < 32 || c > 127) c = ' ';
  // The finished message is 47 characters plus the terminating NUL, which fills this buffer
  // exactly. With longer wording snprintf would cut the end, newline included, so the size has to
  // grow with the text.
  char text[48];
  std::snprintf(text, sizeof text, "nuvok: Bad option -%c (use -0 to -9, or --help)\n", c);
  return text;
}

// Gives the short spelling for use in error messages, whichever spelling was typed: "--extract
// --list" is reported as "-x and -l". Modes without an entry here give an empty string.
const char* modeOption(RunMode mode) {
  switch (mode) {
    case RunMode::Create: return "-c";
    case RunMode::Extract: return "-x";
    case RunMode::List: return "-l";
    case RunMode::Test: return "-t";
    default: return "";
  }
}

// State of one parse. The two flags record that an option was present on the command line, which
// the options' values alone can't tell, so that fromVariable knows when to leave the environment
// out.
struct Parser {
  ParsedCommandLine result;
  bool memoryLimitGiven = false;
  bool threadsGiven = false;

  // Returns false in every case, so that a caller can record the message and leave with one
  // "return fail(...)". The false then travels up to parseCommandLine, which stops there.
  bool fail(const std::string& message) {
    result.ok = false;
    result.error = message;
    return false;
  }

  // Naming the same mode twice is accepted, two different working modes are refused, and help or
  // version replaces a working mode: "-lh" ends as help, while "-lx" fails. The early return for
  // help matters within one cluster such as "-hx", since parseCommandLine stops after the argument
  // that asked for help.
  bool setMode(RunMode mode) {
    RunMode& current = result.options.mode;
    // Help and version answer whatever else was asked.
    if (current == RunMode::Help || current == RunMode::Version) return true;
    if (mode != RunMode::Help && mode != RunMode::Version && current != RunMode::Automatic && current != mode)
      return fail(std::string("nuvok: ") + modeOption(current) + " and " + modeOption(mode) +
                  " cannot be given together\n");
    current = mode;
    return true;
  }

  // The source names the option or the environment variable the text came from, so the message
  // points at the right place. The signature must stay the same as that of setThreads, because
  // fromVariable calls either one through a member pointer.
  bool setMemoryLimit(const std::string& text, const char* source) {
    int64_t bytes = 0;
    if (!parseMemorySize(text, bytes))
      return fail(std::string("nuvok: ") + source + ": not a memory size: '" + text +
                  "' (give bytes, or a number with K, M or G)\n");
    result.options.memoryLimit = bytes;
    return true;
  }

  bool setThreads(const std::string& text, const char* source) {
    // The thread count is passed by reference straight into the options; parseThreadCount writes
    // it only on success, so a refused text leaves the earlier value in place.
    if (!parseThreadCount(text, result.options.threads))
      return fail(std::string("nuvok: ") + source + ": not a thread count: '" + text + "' (give a number from 1 to " +
                  std::to_string(kMaxThreads) + ")\n");
    return true;
  }

  bool setBlockSize(const std::string& text) {
    int64_t bytes = 0;
    // Both bounds are inclusive. The size syntax is the one of --memory-limit, so 65536, 64K and
    // 64KiB mean the same here.
    if (!parseMemorySize(text, bytes) || bytes < kMinBlockSize || bytes > kMaxBlockSize)
      return fail("nuvok: --block-size: not a block size: '" + text + "' (give 64K to 1G)\n");
    result.options.blockSize = bytes;
    return true;
  }

  // The environment's value stands in for an option that was not given; an
  // unset variable is no value, an empty one is refused as the empty option
  // value is.
  bool fromVariable(bool optionGiven, const char* value, const char* variable,
                    bool (Parser::*set)(const std::string&, const char*)) {
    // The order of the tests matters: with the option given, the variable isn't even parsed, so a
    // malformed one does no harm then. The null test has to come before the call, which builds a
    // std::string from the pointer.
    return optionGiven || !value || (this->*set)(value, variable);
  }

  // A long option; `next` is the following argument (or null), consumed
  // when the option takes a value and has no "=".
  bool longOption(const std::string& arg, const char* next, bool& usedNext) {
    std::string name = arg.substr(2);
    std::string value;
    // Splits at the first '=', so a value may contain more of them: "--directory=a=b" gives the
    // name "directory" and the value "a=b". "--directory=" counts as having a value, an empty one,
    // and doesn't reach for the next argument.
    const size_t equals = name.find('=');
    const bool hasValue = equals != std::string::npos;
    if (hasValue) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    const auto takeValue = [&](const char* what) {
      if (hasValue) return true;
      if (!next) return fail("nuvok: option --" + name + " needs " + what + "\n");
      // The next argument is taken as it is, even when it starts with '-': "--directory -x" names
      // a directory "-x". Setting usedNext makes parseCommandLine skip it, otherwise it would be
      // read a second time as an option or operand.
      value = next;
      usedNext = true;
      return true;
    };
    const auto noValue = [&] {
      if (hasValue) return fail("nuvok: option --" + name + " takes no value\n");
      return true;
    };
    if (name == "help") return noValue() && setMode(RunMode::Help);
    if (name == "version") return noValue() && setMode(RunMode::Version);
    if (name == "list") return noValue() && setMode(RunMode::List);
    if (name == "test") return noValue() && setMode(RunMode::Test);
    if (name == "extract") return noValue() && setMode(RunMode::Extract);
    if (name == "create") return noValue() && setMode(RunMode::Create);
    // The single '=' is an assignment whose result is true, so the line returns what noValue
    // returned. Through the short circuit the option stays unset when a value was wrongly
    // attached, as in "--null=1".
    if (name == "null") return noValue() && (result.options.nullSeparated = true);
    if (name == "bare") return noValue() && (result.options.bare = true);
    if (name == "stream") return noValue() && (result.options.stream = true);
    if (name == "decompress") return noValue() && (result.options.decompress = true);
    if (name == "force") return noValue() && (result.options.force = true);
    if (name == "quiet") return noValue() && (result.options.quiet = true);
    if (name == "verbose") return noValue() && (result.options.verbose = true);
    if (name == "block-size") {
      if (!takeValue("a size")) return false;
      return setBlockSize(value);
    }
    if (name == "salvage") return noValue() && (result.options.salvage = true);
    if (name == "directory") {
      if (!takeValue("a directory name")) return false;
      result.options.directory = value;
      // An empty name is refused for both forms, "--directory=" and an empty next argument.
      return !value.empty() || fail("nuvok: option --directory needs a directory name\n");
    }
    if (name == "memory-limit") {
      if (!takeValue("a size")) return false;
      memoryLimitGiven = true;
      return setMemoryLimit(value, "--memory-limit");
    }
    if (name == "threads") {
      if (!takeValue("a number")) return false;
      threadsGiven = true;
      return setThreads(value, "--threads");
    }
    // Only the part before '=' is repeated in the message; without an '=' find gives npos and
    // substr keeps the whole argument.
    return fail("nuvok: Bad option " + arg.substr(0, arg.find('=')) + " (use -0 to -9, or --help)\n");
  }

  // A cluster of short options such as "-4", "-l", "-xC" DIR.
  bool shortOptions(const char* arg, const char* next, bool& usedNext) {
    // A lone "-" is refused as an option; it isn't taken as a name for standard input.
    if (!arg[1]) return fail(badOption(' '));
    // Letters take effect one by one from the left, and a level digit ends the cluster: "-x4" sets
    // extraction and level 4, while "-4x" sets the level alone.
    for (const char* p = arg + 1; *p; ++p) {
      const int c = static_cast<unsigned char>(*p);
      if (c >= '0' && c <= '9') {
        // A level: whatever follows it in the same argument is ignored.
        result.options.levelChar = static_cast<char>(c);
        return true;
      }
      switch (c) {
        case 'h': if (!setMode(RunMode::Help)) return false; break;
        case 'V': if (!setMode(RunMode::Version)) return false; break;
        case 'l': if (!setMode(RunMode::List)) return false; break;
        case 't': if (!setMode(RunMode::Test)) return false; break;
        case 'x': if (!setMode(RunMode::Extract)) return false; break;
        case 'c': if (!setMode(RunMode::Create)) return false; break;
        case 'd': result.options.decompress = true; break;
        case 'f': result.options.force = true; break;
        case 'q': result.options.quiet = true; break;
        case 'v': result.options.verbose = true; break;
        case 'C':
          // The rest of the cluster is the directory name when there is one: "-xCout" extracts in
          // "out", and "-Cx" names a directory "x" and doesn't set a mode.
          if (p[1]) {
            result.options.directory = p + 1;
          } else if (next && *next) {
            result.options.directory = next;
            usedNext = true;
          } else {
            return fail("nuvok: option -C needs a directory name\n");
          }
          // Nothing of this argument is left to read as options, because the remaining characters,
          // if any, were the name.
          return true;
        default: return fail(badOption(c));
      }
    }
    return true;
  }
};

}  // namespace

bool parseThreadCount(const std::string& text, int& threads) {
  // Digits only, so signs, spaces and an empty text are refused. The limit of three characters
  // keeps std::stoi from overflowing, which would throw; "007" passes as 7.
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const int value = std::stoi(text);
  if (value < 1 || value > kMaxThreads) return false;
  threads = value;
  return true;
}

bool parseMemorySize(const std::string& text, int64_t& bytes) {
  size_t i = 0;
  int64_t value = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    // Tested before each multiplication: a value up to this bound times ten plus a digit up to 9
    // still fits in int64_t. The few numbers just below INT64_MAX are refused as well.
    if (value > (INT64_MAX - 9) / 10) return false;
    value = value * 10 + (text[i] - '0');
    ++i;
  }
  if (i == 0) return false;
  std::string unit = text.substr(i);
  // Upper case makes "64k", "64KB" and "64kib" equal to "64K". All of them count in powers of
  // 1024.
  for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  int shift = 0;
  if (!unit.empty()) {
    const char* units = "KMG";
    const char* u = std::strchr(units, unit[0]);
    // strchr also finds the terminating NUL of the list, so the second test refuses a unit that
    // begins with a NUL character. A bare "B" isn't in the list, so "64B" is refused.
    if (!u || !*u) return false;
    // K, M and G give shifts of 10, 20 and 30: "64K" becomes 64 << 10 = 65536.
    shift = 10 * static_cast<int>(u - units + 1);
    const std::string rest = unit.substr(1);
    if (!rest.empty() && rest != "B" && rest != "IB") return false;
  }
  // Comparing with the shifted-down maximum shows that the shift below can't overflow. Zero is
  // refused, and the output is written only when everything passed.
  if (value == 0 || value > (INT64_MAX >> shift)) return false;
  bytes = value << shift;
  return true;
}

ParsedCommandLine parseCommandLine(int argc, const char* const* argv, const char* memoryLimitVariable,
                                   const char* threadsVariable) {
  Parser parser;
  Options& options = parser.result.options;
  // Only the program name, or not even that: the result is help mode with ok set, and the
  // environment values aren't looked at.
  if (argc < 2) {
    options.mode = RunMode::Help;
    parser.result.ok = true;
    return parser.result;
  }
  std::vector<std::string> operands;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // Options and names may be mixed in any order. An empty argument starts with NUL rather than
    // '-', so it lands among the operands.
    if (optionsEnded || arg[0] != '-') {
      operands.emplace_back(arg);
      continue;
    }
    // Must be tested before the long options, where "--" would be an unknown option with an empty
    // name. A second "--" is an ordinary operand.
    if (std::strcmp(arg, "--") == 0) {
      optionsEnded = true;
      continue;
    }
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    bool usedNext = false;
    const bool ok = arg[1] == '-' ? parser.longOption(arg, next, usedNext) : parser.shortOptions(arg, next, usedNext);
    if (!ok) return parser.result;
    if (usedNext) ++i;
    // Stops at once, so mistakes in later arguments or in the environment don't keep help from
    // being shown. A bad option before it still fails.
    if (options.mode == RunMode::Help || options.mode == RunMode::Version) {
      parser.result.ok = true;
      return parser.result;
    }
  }
  // The memory limit is checked first, and when it is refused the thread count isn't looked at.
  // Either failure has already stored its message in the result.
  if (!parser.fromVariable(parser.memoryLimitGiven, memoryLimitVariable, "NUVOK_MEMORY_LIMIT",
                           &Parser::setMemoryLimit) ||
      !parser.fromVariable(parser.threadsGiven, threadsVariable, "NUVOK_THREADS", &Parser::setThreads))
    return parser.result;
  // Decided before the archive name is required, because a stream run may have no names at all.
  if (options.stream || options.decompress) {
    // The filter reads standard input and writes standard output.
    if (options.mode != RunMode::Automatic) {
      parser.fail(std::string("nuvok: --stream and -d cannot be given with ") + modeOption(options.mode) + "\n");
    } else {
      // With names: FILE to FILE.nvz, or FILE.nvz to FILE.
      options.files = operands;
      parser.result.ok = true;
    }
    return parser.result;
  }
  if (operands.empty()) {
    parser.fail("nuvok: no archive name given (see nuvok --help)\n");
    return parser.result;
  }
  // For "-x a b c" the archive is "a" and the files are "b" and "c". The check above guarantees a
  // first operand, so begin() + 1 is valid.
  options.archive = operands[0];
  options.files.assign(operands.begin() + 1, operands.end());
  parser.result.ok = true;
  return parser.result;
}

// The thread and block size ranges in this text are literals, whereas the level table is computed.
// A change to kMaxThreads or to the block size bounds has to be carried over here by hand.
std::string usageText() {
  std::string text =
      "nuvok " NUVOK_VERSION ": lossless archiver for text, with context-mixing compression\n"
      "and an English word transform\n"
      "\n"
      "Usage:\n"
      "  nuvok [-LEVEL] ARCHIVE [FILE...]     create ARCHIVE from the files when it does\n"
      "                                       not exist; else extract or compare the\n"
      "                                       stored files (those NAMEs select)\n"
      "  nuvok -c [-LEVEL] ARCHIVE [FILE...]  create ARCHIVE (never over an existing file)\n"
      "  nuvok -x [-C DIR] ARCHIVE [NAME...]  extract, or compare with the files there\n"
      "  nuvok -l ARCHIVE [NAME...]           list the stored files: mode, time, size\n"
      "  nuvok -t ARCHIVE [NAME...]           decode and verify the stored files,\n"
      "                                       writing nothing\n"
      "  find DIR -type f | nuvok ARCHIVE     names read from standard input, one per\n"
      "                                       line, until an empty line or the end\n"
      "A directory among the files is archived with all regular files below it. Files\n"
      "are stored grouped by kind (text first, then the others), within a group in\n"
      "the order named (a directory's files in byte order of their paths).\n"
      "A NAME after an existing archive selects a stored file by its exact name, the\n"
      "files below it as a directory, or the files a shell pattern matches ('*' also\n"
      "matches '/': '*.md' selects docs/a.md); the other files are decoded and\n"
      "skipped. A name that selects nothing fails the run (an archive cannot be\n"
      "added to).\n"
      "\n"
      "Streams (standard input to standard output; tar -I nuvok):\n"
      "  nuvok --stream [-LEVEL] < FILE > FILE.nvz   compress; so does plain nuvok\n"
      "                                       when standard input is not a terminal\n"
      "  nuvok -d < FILE.nvz > FILE           decompress (also nuvok --stream -d)\n"
      "  nuvok --stream [-LEVEL] FILE...      write FILE.nvz beside each FILE\n"
      "  nuvok -d FILE.nvz...                 write FILE beside each FILE.nvz\n"
      "  nuvok -l FILE.nvz, nuvok -t FILE.nvz list the frames; verify every frame\n"
      "Named files are kept, and an existing output is never replaced (that file is\n"
      "refused, exit status 1); names are stream files only with --stream or -d,\n"
      "which the archive mode never takes, so nuvok ARCHIVE FILE... keeps its meaning.\n"
      "Frames are coded on all processors (or --threads N), fewer when N x (the level's\n"
      "memory + twice the block size) would exceed the memory limit: --memory-limit,\n"
      "by default half of the physical memory. Decoded bytes are written only after\n"
      "their frame's hash matched; the stream is the same for every thread count.\n"
      "\n"
      "Options:\n"
      "  -0 ... -9                level when creating (default -4); see below\n"
      "  -c, --create             create; it is an error when the archive exists\n"
      "  -x, --extract            extract; it is an error when the archive does not exist\n"
      "  -l, --list               list the stored files (mode and time from the\n"
      "                           integrity record, size, name) and the total\n"
      "  -t, --test               decode the stored files without writing them and\n"
      "                           check them against the integrity record\n"
      "  -C, --directory DIR      extract or compare in DIR; when creating, read the\n"
      "                           files from DIR\n"
      "  -q, --quiet              no per-file lines, no progress line, no statistics\n"
      "                           line; messages still go to standard error\n"
      "  -v, --verbose            the per-file lines and the statistics line, also\n"
      "                           with -q\n"
      "      --null               names on standard input end with a NUL byte (find -print0)\n"
      "      --memory-limit SIZE  refuse an archive whose level needs more memory than SIZE\n"
      "                           (bytes, or with K, M or G); also NUVOK_MEMORY_LIMIT\n"
      "      --threads N          at most N threads (1 to 64; see below); also\n"
      "                           NUVOK_THREADS\n"
      "      --bare               write the archive without the integrity record\n"
      "      --salvage            when the integrity record (or the header it checks) is\n"
      "                           damaged, extract what decodes as NAME.unverified\n"
      "      --stream             the stream filter: compress standard input to\n"
      "                           standard output\n"
      "  -d, --decompress         decompress a stream from standard input\n"
      "      --block-size SIZE    stream bytes per frame (64K to 1G; default 16 MiB at\n"
      "                           levels 0 to 3, 32 MiB from level 4)\n"
      "  -f, --force              write a compressed stream to a terminal\n"
      "  -h, --help               this text\n"
      "  -V, --version            the version\n"
      "      --                   ends the options: later arguments are names\n"
      "\n"
      "Output: a line per file and a statistics line on standard output; messages on\n"
      "standard error; on a terminal, a progress line on standard error (share of the\n"
      "input, bytes, rate, elapsed time, time left, file k of n).\n"
      "\n"
      "Level and memory (extracting needs the same memory as creating):\n";
  char line[96];
  // The memory column comes from levelMemory, so the table follows the level parameters without an
  // edit here. Only the wording that marks level 4 as the default is fixed.
  for (int level = kLowestLevel; level <= kHighestLevel; ++level) {
    const char* what = level == 0   ? "store, no modelling (the word transform still applies)"
                       : level <= 3 ? "faster"
                       : level == 4 ? "smaller, the default"
                                    : "smaller";
    // The temporary string from formatMiB lives until the end of this statement, so its c_str()
    // stays valid during the call. The longest description has 54 characters, which leaves room in
    // the 96-byte line.
    std::snprintf(line, sizeof line, "  -%d  %11s  %s\n", level, formatMiB(levelMemory(level)).c_str(), what);
    text += line;
  }
  text +=
      "\n"
      "Threads: an archive is coded on at most two threads. Creating at levels 1 to 9\n"
      "from at least 64 KiB of input uses a second thread when the machine has two or\n"
      "more processors; the archive is the same byte for byte whatever the number of\n"
      "threads. Extraction, comparison and -t run on one thread, so they take about\n"
      "1.8 times as long as creating.\n"
      "--threads 1 (or NUVOK_THREADS=1) keeps compression on one thread. A larger N\n"
      "changes nothing beyond two for an archive (a stream: see above).\n"
      "\n"
      "Creation decodes each text's word transform back and compares it with the file\n"
      "(a file it does not give back is stored without it); the coded data is not\n"
      "decoded back: -t does that, and the integrity record's checksums let extraction\n"
      "and -t catch any difference.\n"
      "\n"
      "Exit status: 0 when every named file was stored (extracting: every file was\n"
      "extracted or is identical); 1 when any was left out or differs, when a NAME\n"
      "selects nothing, and on errors.\n";
  return text;
}

}  // namespace nuvok
