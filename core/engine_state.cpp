#include "core/engine_state.h"

#include "core/level_parameters.h"

namespace nuvok {

void sizeHistoryBuffer(EngineState& engine, int level) {
  const int64_t size = levelParameters(level).historyBytes;
  // Written a byte at a time from the start: its pages come as the run reaches them.
  engine.byteState.historyBuffer.create(engine.memory, size, 0, AlignedArray<uint8_t>::Faulting::kOnTouch);
  engine.byteState.historyMask = static_cast<uint32_t>(size - 1);
}

}  // namespace nuvok
