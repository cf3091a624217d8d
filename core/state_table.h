#pragma once
// Bit-history states: one byte summarising the bits seen in a context at one
// bit position. State 0 is "nothing seen"; 253..255 are never reached.
#include <cstdint>

#include "core/tables.h"

namespace nuvok {

struct StateEntry {
  uint8_t nextOnZero;
  uint8_t nextOnOne;
  uint8_t zeroCount;  // the zeros the state stands for (bounded summary)
  uint8_t oneCount;   // the ones the state stands for
};

extern const StateEntry stateTable[256];

// Successor of state s after `bit`. A step into a state of 204 or more only
// survives with probability 2^-(32-k), k = (452 - ns) >> 3; otherwise the
// state falls back by 4. Draws from the run's random sequence only in that
// case.
inline int advanceState(RandomSequence& random, int s, int bit) {
  int ns = bit ? stateTable[s].nextOnOne : stateTable[s].nextOnZero;
  if (ns >= 204) {
    const uint32_t r = random.next();
    const int k = (452 - ns) >> 3;
    if ((r << k) != 0) ns -= 4;
  }
  return ns;
}

}  // namespace nuvok
