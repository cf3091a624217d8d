#pragma once
// The program's main flow: option, dictionary file, create or unpack, the
// per-file loop over the header, flush and statistics.

#include "frontend/input_files.h"

namespace nuvok {

class CodingContext;

// Runs one invocation in a coding context of its own; returns the exit
// status.
int runArchiver(int argc, char** argv);

// Runs one invocation in `context`, which must be fresh (one run per
// context). Never ends the process: a fatal error ends the run with its
// status. Uses no state outside the context but the standard streams, the
// current directory and the files it names.
int runArchiver(CodingContext& context, int argc, char** argv);

// Writes the built-in dictionary to "./temp_ZNTW_dict1.dic" unless a file of
// that name already holds it. An existing file with other content, or one
// that is not a regular file (never opened for reading then), is left
// untouched (older archives may need it), with a notice; a failure to
// create it is a notice too, and the run goes on. Returns the device and
// inode of the file when this call created it (zeros otherwise), so that
// the run does not archive what it wrote itself.
FileIdentity writeBuiltinDictionaryFile();

}  // namespace nuvok
