#pragma once
// Bit-history states: one byte summarising the bits seen in a context at one
// bit position. State 0 is "nothing seen"; 253..255 are never reached.
#include <cstdint>

namespace nuvok {

struct StateEntry {
  uint8_t nextOnZero;
  uint8_t nextOnOne;
  uint8_t zeroCount;  // the zeros the state stands for (bounded summary)
  uint8_t oneCount;   // the ones the state stands for
};

extern const StateEntry stateTable[256];

}  // namespace nuvok
