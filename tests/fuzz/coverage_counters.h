#pragma once
// Bounds of the fuzzer's inline 8-bit coverage counters, for a target that
// runs its inputs in child processes and copies the counters back.
#include <cstdint>

namespace nuvok::fuzz {

// Both null when the program carries no counters.
uint8_t* coverageCountersBegin();
uint8_t* coverageCountersEnd();

}  // namespace nuvok::fuzz
