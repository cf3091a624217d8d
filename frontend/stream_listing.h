#pragma once
// `nuvok -l FILE.nvz`: the frames of a stream file, read without decoding
// them: per frame its level, the bytes it holds and its length in the
// stream; per stream (a file may hold several, one after the other) the
// totals of its end frame.

namespace nuvok {

// Prints the listing of the stream file `name` to standard output; returns
// the exit status (1, with a message, when the file is not a whole stream).
int listStream(const char* name);

}  // namespace nuvok
