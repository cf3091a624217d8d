/*
 * Sizes the history to a power of two, so size - 1 masks positions.
 */
#include "core/byte_state.h"

namespace nuvok {

ByteState byteState;

void sizeHistoryBuffer(int level) {
  const int64_t size = int64_t{65536} << level << 3;
  byteState.historyBuffer.create(size);
  byteState.historyMask = static_cast<uint32_t>(size - 1);
}

}  // namespace nuvok
