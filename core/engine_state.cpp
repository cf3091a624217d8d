#include "core/engine_state.h"

namespace nuvok {

void sizeHistoryBuffer(EngineState& engine, int level) {
  const int64_t size = int64_t{65536} << level << 3;
  engine.byteState.historyBuffer.create(engine.memory, size);
  engine.byteState.historyMask = static_cast<uint32_t>(size - 1);
}

}  // namespace nuvok
