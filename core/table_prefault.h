#pragma once
// Faults a freshly allocated (zero) table into memory from other threads,
// so that the kernel's clearing of its pages runs in parallel with the
// coding instead of one page at a time on its first touches. The contents
// are never changed: each page is populated for writing, or, where the
// system cannot do that, touched by an atomic add of zero; a page the coder
// reaches first is simply found present. So what the coder computes is the
// same whatever the threads do and however many there are.
#include <cstddef>
#include <thread>
#include <vector>

namespace nuvok {

// Blocks from this size on are worth a thread: the clearing of their pages
// leaves the coder's thread.
inline constexpr size_t kPrefaultMinimum = size_t{4} << 20;

// Threads wanted for a block of `bytes`: up to 4 (and the processors there
// are), one per 16 MiB. (The run's thread setting may allow fewer: see
// MemoryAccount::helperThreads.)
int prefaultThreads(size_t bytes);

// The threads populating one block.
class TablePrefault {
 public:
  TablePrefault() = default;
  TablePrefault(const TablePrefault&) = delete;
  TablePrefault& operator=(const TablePrefault&) = delete;
  ~TablePrefault() { finish(); }

  // Starts up to `threads` threads on [block, block + bytes), each on its
  // own part, and returns at once with the number started: none for 0 (the
  // pages then come on first touch), and fewer where the system makes no
  // more (their parts are left to first touch too).
  int start(void* block, size_t bytes, int threads);
  // Waits for them (before the block is given back).
  void finish();
  // Threads started and not yet joined.
  int threads() const { return static_cast<int>(workers_.size()); }

 private:
  std::vector<std::thread> workers_;
};

}  // namespace nuvok
