#pragma once
// What an interrupted run leaves behind: nothing partial. While a file is
// being written that must not survive an interruption (the archive being
// created, a file being extracted, a dictionary being written, a stream
// file being written), its name is registered here; SIGINT, SIGTERM,
// SIGHUP, SIGPIPE, SIGQUIT and SIGXFSZ then remove it, print one line and end the run with exit status 128 +
// the signal number. What SIGKILL leaves (a locked temporary file whose
// lock died with the run) the next run removes (temporary_files.h).
//
// The handler only calls unlinkat, write and _exit, which are safe in a
// signal handler; the names are copied into fixed buffers beforehand, with
// the signals blocked while a slot changes.

namespace nuvok {

// Installs the handlers (once per run).
void installInterruptCleanup();

// What the removal is for, one slot each.
enum class CleanupSlot { Archive = 0, Extracted = 1, Dictionary = 2, StreamOutput = 3 };

// `name` relative to the directory descriptor `directory` (AT_FDCWD for the
// current directory) is removed if the run is interrupted. Names longer than
// the buffer (4095 bytes) are not registered.
void removeOnInterrupt(CleanupSlot slot, int directory, const char* name);

// The file is complete (or already removed): keep it after all.
void keepOnInterrupt(CleanupSlot slot);

// Whether the progress line is on the terminal: the message of an
// interrupted run then erases it instead of starting a new line.
void setProgressLineDrawn(bool drawn);

}  // namespace nuvok
