// Built without coverage instrumentation: in an instrumented file the
// compiler would take these linker-made names for its own counters of that
// file, and the fuzzer would see no counters at all.
#include "tests/fuzz/coverage_counters.h"

extern "C" {
__attribute__((weak, visibility("hidden"))) extern uint8_t __start___sancov_cntrs[];
__attribute__((weak, visibility("hidden"))) extern uint8_t __stop___sancov_cntrs[];
}

namespace nuvok::fuzz {

uint8_t* coverageCountersBegin() { return __start___sancov_cntrs; }
uint8_t* coverageCountersEnd() { return __stop___sancov_cntrs; }

}  // namespace nuvok::fuzz
