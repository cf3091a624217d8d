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

  // Declared first, destroyed last: every table accounted in it is gone by
  // then.
  MemoryAccount memory;
  ByteState byteState;
  RandomSequence randomSequence;
};

// Sizes the history buffer for `level` (its row of the level table),
// zero-filled and accounted. Called once per run, when the level is known.
void sizeHistoryBuffer(EngineState& engine, int level);

}  // namespace nuvok
