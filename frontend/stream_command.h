#pragma once
// The program's stream runs: `nuvok --stream`, `nuvok -d`, plain `nuvok`
// with standard input not a terminal, and -l / -t of a stream file. The
// options come from the same command line as the archive mode's.

namespace nuvok {

// Whether this command line is a stream run (else the archive mode's).
bool isStreamCommand(int argc, char** argv);

// Runs it; returns the exit status. A reader of standard output that goes
// away ends the run as it ends other filters: by SIGPIPE, once every
// thread has been joined, without a message.
int runStreamCommand(int argc, char** argv);

}  // namespace nuvok
