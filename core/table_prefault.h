#pragma once
// Faults a freshly allocated (zero) table into memory from several threads
// at once, so that the kernel's clearing of its pages runs in parallel
// instead of one page at a time on the first touches of the coding loop.
// The contents are not changed: each page is populated for writing, or, where
// the system cannot do that, touched by an atomic add of zero. Every thread
// works on its own part and all are joined before return, so what follows
// sees the same memory whatever the thread count.
#include <cstddef>

namespace nuvok {

// Blocks from this size on are worth the threads.
inline constexpr size_t kPrefaultMinimum = size_t{32} << 20;

// Threads used for a block of `bytes`: up to 8 (and the processors there are),
// one per 16 MiB.
int prefaultThreads(size_t bytes);

// Populates [block, block + bytes) with `threads` threads (1 = this one alone).
void prefaultTable(void* block, size_t bytes, int threads);

}  // namespace nuvok
