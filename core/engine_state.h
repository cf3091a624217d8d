#pragma once
// What every prediction component of one run shares: the byte state, the
// random sequence of the bit-history states and the memory account of the
// run's tables. It belongs to the run's coding context; each component holds
// a reference to it. Two engines never share anything but the constant
// tables, so several may exist at once (one per thread).
#include "core/aligned_array.h"
#include "core/byte_state.h"
#include "core/tables.h"

namespace nuvok {

struct EngineState {
  EngineState() { randomSequence.seed(); }
  EngineState(const EngineState&) = delete;
  EngineState& operator=(const EngineState&) = delete;

  // The run's thread setting: 0 lets the engine choose, n allows at most n
  // threads at once (1: the caller's alone, nothing is started). Set before
  // the tables are made; with `secondThread` (compression will start the
  // second thread) one of the threads is kept for it before any table
  // takes its helpers.
  void setThreads(int threads, bool secondThread = false) {
    threads_ = threads;
    memory.helperThreads = threads > 0 ? threads - 1 : MemoryAccount::kAnyHelpers;
    workerKept_ = secondThread && memory.takeHelpers(1) == 1;
  }
  int threads() const { return threads_; }
  // Takes a thread for the second thread: the one kept, else one the
  // tables have left; false when the setting allows none. Given back with
  // memory.giveBackHelpers(1).
  bool takeWorkerThread() {
    if (workerKept_) {
      workerKept_ = false;
      return true;
    }
    return memory.takeHelpers(1) == 1;
  }

  // Declared first, destroyed last: every table accounted in it is gone by
  // then.
  MemoryAccount memory;
  ByteState byteState;
  RandomSequence randomSequence;

 private:
  int threads_ = 0;
  bool workerKept_ = false;
};

// Sizes the history buffer for `level` (its row of the level table),
// zero-filled and accounted. Called once per run, when the level is known.
void sizeHistoryBuffer(EngineState& engine, int level);

}  // namespace nuvok
