#pragma once
// File names read from standard input when none follow the archive name.
// Unlike the header's line reader, nothing is cut, dropped or changed: a
// name the header cannot hold is refused whole, with a message.
#include <cstdio>
#include <string>
#include <vector>

namespace nuvok {

struct NameList {
  std::vector<std::string> names;  // accepted, in input order
  int refused = 0;                 // names reported and left out
  bool data = false;               // the input holds a NUL byte between line ends: data, not names
};

// Reads names from `stream`, one per line (LF), or ended by NUL bytes when
// `nullSeparated`. Reading stops at an empty name or at the end of the input
// (a last name without its separator counts); when the stream is not a
// terminal, names after the empty one are counted as refused, with one
// message. A name longer than `maxLength` bytes, or holding CR, LF, NUL or
// the byte 26, is reported on standard error and left out. Names that end in
// a line feed never hold a NUL byte: a NUL there means the input is data (an
// archive or a program piped in by mistake), which is reported; reading
// stops and no name is taken (`data`).
NameList readNames(std::FILE* stream, bool nullSeparated, size_t maxLength);

}  // namespace nuvok
