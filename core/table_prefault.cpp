#include "core/table_prefault.h"

#include <algorithm>
#include <cstdint>
#include <system_error>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace nuvok {

namespace {

constexpr uintptr_t kPage = 4096;
// Parts start on 2 MiB boundaries, so that a large page is never shared by two.
constexpr uintptr_t kPart = uintptr_t{2} << 20;

void populate(uintptr_t start, uintptr_t end) {
  if (start >= end) return;
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  const uintptr_t first = start & ~(kPage - 1);
  if (madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) == 0) return;
#endif
  // One write access per page that keeps the byte as it is.
  for (uintptr_t p = start; p < end; p = (p & ~(kPage - 1)) + kPage)
    __atomic_fetch_add(reinterpret_cast<unsigned char*>(p), 0, __ATOMIC_RELAXED);
}

}  // namespace

int prefaultThreads(size_t bytes) {
  const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int wanted = static_cast<int>(std::min<size_t>(4, std::max<size_t>(1, bytes >> 24)));
  return std::min(wanted, processors);
}

int TablePrefault::start(void* block, size_t bytes, int threads) {
  finish();
  if (threads <= 0) return 0;
  const uintptr_t start = reinterpret_cast<uintptr_t>(block);
  const uintptr_t end = start + bytes;
  const uintptr_t share = bytes / static_cast<size_t>(threads);
  uintptr_t from = start;
  try {
    for (int t = 1; t < threads; ++t) {
      const uintptr_t to = (start + static_cast<uintptr_t>(t) * share) & ~(kPart - 1);
      if (to <= from) continue;
      if (to >= end) break;
      workers_.emplace_back(populate, from, to);
      from = to;
    }
    workers_.emplace_back(populate, from, end);
  } catch (const std::system_error&) {
    // No more threads: the rest is faulted in on first touch.
  }
  return static_cast<int>(workers_.size());
}

void TablePrefault::finish() {
  for (std::thread& w : workers_) w.join();
  // Emptied so that a later call, such as the destructor's, joins no thread twice.
  workers_.clear();
}

}  // namespace nuvok
