#pragma once
// The archive's text header: the magic line, one "size TAB name" line per
// stored file, the byte 26; and the line reader shared with the names read
// from standard input.
#include <cstdint>
#include <cstdio>

namespace nuvok {

// The program name written into the magic line.
inline constexpr const char* kProgramName = "nuvok";
// The largest size, and running total, the format can hold (2^31 - 1).
inline constexpr int64_t kMaxTotalSize = 2147483647;

// Reads one line into a 512-byte buffer of the calling thread (overwritten
// by each call).
// LF ends the line; a byte 26 or the end of the stream gives none; CR is
// dropped; at most 511 bytes are kept, the byte after them is consumed.
char* readLine(std::FILE* stream);

// Why a name cannot be stored faithfully in a header line (it holds LF, CR
// or the byte 26, or the line would be longer than readLine keeps), or none.
const char* unstorableNameReason(const char* name, int64_t size);

// Appends the header line of `name` and adds its size to `runningTotal`.
// A file that cannot be opened, is not a regular file, or whose name cannot
// be stored is reported and left out. Totals of 2 GB or more end the run
// (endRun; the caller closes the archive).
void writeHeaderLine(std::FILE* archive, const char* name, int64_t& runningTotal);

// Parses a header line: the leading decimal size (read as a 32-bit signed
// long: out-of-range values saturate) and the name after the first TAB.
struct HeaderLine {
  int64_t size;
  const char* name;
};
HeaderLine parseHeaderLine(const char* line);

}  // namespace nuvok
