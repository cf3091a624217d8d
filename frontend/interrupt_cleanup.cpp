#include "frontend/interrupt_cleanup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace nuvok {

namespace {

constexpr int kSlots = 4;
constexpr size_t kNameSize = 4096;

struct Pending {
  volatile sig_atomic_t armed = 0;
  int directory = AT_FDCWD;
  char name[kNameSize];
};

Pending pending[kSlots];
volatile sig_atomic_t progressLineDrawn = 0;

void writeAll(const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    // write may take only part of the text, so the loop continues with the rest and gives up on an
    // error.
    const ssize_t n = write(STDERR_FILENO, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

extern "C" void onInterrupt(int signal) {
  bool removed = false;
  for (Pending& p : pending) {
    if (p.armed && unlinkat(p.directory, p.name, 0) == 0) removed = true;
  }
  char digits[4] = {0, 0, 0, 0};
  int n = signal, i = 2;
  do {
    digits[i--] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0 && i >= 0);
  writeAll(progressLineDrawn ? "\r\033[K" : "\n");
  writeAll("nuvok: interrupted by signal ");
  writeAll(digits + i + 1);
  writeAll(removed ? "; the unfinished file was removed\n" : "\n");
  _exit(128 + signal);
}

// Also SIGPIPE (standard output piped into a reader that stopped), SIGQUIT
// and SIGXFSZ (a file size limit reached), whose default would end the run
// on the spot.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXFSZ};

// Blocks the handled signals for the lifetime of the object.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kSignals) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &previous_);
  }
  // Restores the earlier mask; a signal that arrived meanwhile is delivered then and finds the
  // slot complete.
  ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

}  // namespace

void installInterruptCleanup() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  // Keeps a second handled signal from interrupting the handler.
  for (int s : kSignals) sigaddset(&action.sa_mask, s);
  for (int s : kSignals) {
    struct sigaction old;
    // A signal ignored by whoever started the run stays ignored.
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(s, &action, nullptr);
  }
}

void removeOnInterrupt(CleanupSlot slot, int directory, const char* name) {
  const size_t length = std::strlen(name);
  if (length >= kNameSize) return;
  SignalsBlocked blocked;
  Pending& p = pending[static_cast<int>(slot)];
  p.armed = 0;
  // Only the number is stored, so the descriptor must stay open while the slot is armed.
  p.directory = directory;
  std::memcpy(p.name, name, length + 1);
  p.armed = 1;
}

void setProgressLineDrawn(bool drawn) { progressLineDrawn = drawn; }

void keepOnInterrupt(CleanupSlot slot) {
  SignalsBlocked blocked;
  pending[static_cast<int>(slot)].armed = 0;
}

}  // namespace nuvok
