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
};

// Reads names from `stream`, one per line (LF), or ended by NUL bytes when
// `nullSeparated`. Reading stops at an empty name or at the end of the input
// (a last name without its separator counts); when the stream is not a
// terminal, names after the empty one are counted as refused, with one
// message. A name longer than `maxLength` bytes, or holding CR, LF, NUL or
// the byte 26, is reported on standard error and left out.
NameList readNames(std::FILE* stream, bool nullSeparated, size_t maxLength);

}  // namespace nuvok
