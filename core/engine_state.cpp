#include "core/engine_state.h"

namespace nuvok {

void sizeHistoryBuffer(EngineState& engine, int level) {
  const int64_t size = int64_t{65536} << level << 3;
  // Written a byte at a time from the start: its pages come as the run reaches them.
  engine.byteState.historyBuffer.create(engine.memory, size, 0, AlignedArray<uint8_t>::Faulting::kOnTouch);
  engine.byteState.historyMask = static_cast<uint32_t>(size - 1);
}

}  // namespace nuvok
