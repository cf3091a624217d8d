#pragma once
// Names as they are shown: on a terminal, control bytes are escaped so that a
// stored name can never move the cursor or change the terminal's state.
#include <cstdio>
#include <string>

namespace nuvok {

// `name` with backslash escapes for control bytes, DEL and the backslash
// itself: \n \t \r \a \b \f \v \\ and \ooo (three octal digits) for the rest.
std::string escapedName(const std::string& name);

// The name as printed on `stream`: escaped when the stream is a terminal,
// exactly as it is otherwise. Leaves errno as it was.
std::string shownName(const std::string& name, std::FILE* stream);

}  // namespace nuvok
