#pragma once
// The archive's text header: the magic line, one "size TAB name" line per
// stored file, the byte 26; and the line reader shared with the names read
// from standard input.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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
// Whether the last readLine call stopped at 511 bytes before the line's end
// (the rest of that line then reads as another line).
bool readLineWasCut();

// The longest header line, "size TAB name" before its CR LF, that reads
// back whole: readLine keeps 511 bytes, but after 511 the CR that follows
// is consumed as the byte that cuts the line.
inline constexpr int kMaxHeaderLineLength = 510;

// Why a name cannot be stored faithfully in a header line (it holds LF, CR
// or the byte 26, or the line would be longer than kMaxHeaderLineLength),
// or none.
const char* unstorableNameReason(const char* name, int64_t size);

// Whether one of the '/'-separated components of `path` is "..": such a
// name is never stored, never extracted, and never walked as a link target.
bool hasDotDotComponent(const char* path);


// Parses a header line: the leading decimal size (read as a 32-bit signed
// long: out-of-range values saturate) and the name after the first TAB.
struct HeaderLine {
  int64_t size;
  const char* name;
};
HeaderLine parseHeaderLine(const char* line);

// The header lines from `position` on, checked before anything is
// extracted: `problem` says why the header is damaged (a line longer than
// kMaxHeaderLineLength, a negative size, sizes totalling 2 GB or more), or is
// empty; `sizes` holds the sizes of the lines read. Leaves the file position
// anywhere.
struct HeaderCheck {
  std::vector<int64_t> sizes;
  std::string problem;
};
HeaderCheck checkHeader(std::FILE* archive, long position);

}  // namespace nuvok
