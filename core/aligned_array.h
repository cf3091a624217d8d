#pragma once
// Zero-filled, optionally aligned arrays whose sizes are accounted in the
// memory account of their run; every large model table lives in one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/table_prefault.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace nuvok {

// The memory of one run's tables.
struct MemoryAccount {
  // Bytes currently held by accounted arrays, and the largest value it has
  // had. 64-bit, so that the level-9 tables (several GiB) are counted exactly.
  int64_t used = 0;
  int64_t peak = 0;
  // Whether large blocks ask for 2 MiB pages (default yes). The front end
  // turns it off for a small input, which touches few of a big table's pages:
  // with 4 KiB pages only those are cleared and held, instead of the whole
  // table.
  bool largePagesWanted = true;
  // Threads besides the caller's that may fault large blocks in at once
  // (see TablePrefault): kAnyHelpers leaves each block the ones
  // prefaultThreads gives it; 0 starts none, and the pages then come as the
  // run first touches them. Set from the run's thread setting (see
  // EngineState::setThreads) before the first table is made; taken and
  // given back on the thread that makes and releases the tables.
  static constexpr int kAnyHelpers = -1;
  int helperThreads = kAnyHelpers;

  // Takes up to `wanted` helper threads; returns how many it may start.
  int takeHelpers(int wanted) {
    if (helperThreads == kAnyHelpers) return wanted;
    const int n = wanted < helperThreads ? wanted : helperThreads;
    helperThreads -= n;
    return n;
  }
  // Gives back `n` threads taken (they have been joined).
  void giveBackHelpers(int n) {
    if (helperThreads != kAnyHelpers) helperThreads += n;
  }
};

// A failed heap request ends the run: "Out of memory" on standard error,
// exit status 1 (see endRun). No retry, no smaller fallback.
[[noreturn]] void outOfMemory();

// Array of `count` elements of T, all zero. Alignment is 1, 16 or 64; for 16
// and 64 the block is A bytes larger and the data start moves forward by 1 to
// A bytes to the next multiple of A strictly above the block start (the
// accounted amount). A block that asks for 2 MiB pages starts on a 2 MiB
// boundary instead, in a mapping of its own (see createHuge).
// `spare` extra elements (also zero) may be requested past the end; they are
// part of the block but not of the accounted amount.
template <typename T, int Alignment = 1>
class AlignedArray {
  static_assert(Alignment == 1 || Alignment == 16 || Alignment == 64);

 public:
  AlignedArray() = default;
  AlignedArray(MemoryAccount& account, int64_t count, int64_t spare = 0) { create(account, count, spare); }

  // How a large block's pages are made present: by other threads while it
  // is used (a table read and written at random places), or on first touch
  // (a block filled front to back, whose end a short run may never reach:
  // faulting it all in would hold memory the run does not use).
  enum class Faulting { kAhead, kOnTouch };
  ~AlignedArray() { release(); }
  AlignedArray(const AlignedArray&) = delete;
  AlignedArray& operator=(const AlignedArray&) = delete;

  // The bytes an array of `count` elements adds to its account (0 for none).
  static constexpr int64_t accountedBytes(int64_t count) {
    return count <= 0 ? 0 : count * static_cast<int64_t>(sizeof(T)) + (Alignment > 1 ? Alignment : 0);
  }

  // Releases any previous block, then allocates a new one and accounts it
  // in `account`.
  void create(MemoryAccount& account, int64_t count, int64_t spare = 0, Faulting faulting = Faulting::kAhead) {
    release();
    count_ = count;
    if (count <= 0) return;
    account_ = &account;
    accounted_ = accountedBytes(count);
    account.used += accounted_;
    if (account.used > account.peak) account.peak = account.used;
    const size_t bytes = static_cast<size_t>(accounted_) + static_cast<size_t>(spare) * sizeof(T);
    if (wantsHugePages(bytes, account.largePagesWanted)) {
      createHuge(account, bytes, faulting);
      return;
    }
    allocation_ = std::calloc(bytes, 1);
    if (!allocation_) outOfMemory();
    if (Alignment == 1) {
      data_ = static_cast<T*>(allocation_);
    } else {
      const uintptr_t start = reinterpret_cast<uintptr_t>(allocation_);
      data_ = reinterpret_cast<T*>(start + Alignment - (start % Alignment));
    }
  }

  // Gives the block back and lowers the account by what creation added.
  void release() {
    if (allocation_) {
      prefault_.finish();
      account_->giveBackHelpers(helpers_);
      helpers_ = 0;
#if defined(__linux__)
      if (mappedBytes_ != 0)
        munmap(allocation_, mappedBytes_);
      else
#endif
        std::free(allocation_);
      account_->used -= accounted_;
    }
    mappedBytes_ = 0;
    allocation_ = nullptr;
    data_ = nullptr;
    accounted_ = 0;
    count_ = 0;
  }

  T* data() const { return data_; }
  int64_t size() const { return count_; }
  T& operator[](int64_t i) const { return data_[i]; }

 private:
  // The model tables are read at random places, a few cache lines per context
  // per byte; with 4 KiB pages nearly every such read also misses the TLB.
  // Large blocks ask for 2 MiB pages (a hint: without them nothing changes
  // but speed).
  static constexpr size_t kHuge = size_t{2} << 20;
  static bool wantsHugePages(size_t bytes, bool wanted) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    return wanted && bytes >= 2 * kHuge;
#else
    (void)bytes;
    (void)wanted;
    return false;
#endif
  }

  // A large block on a mapping of its own, its data starting on a 2 MiB
  // boundary: from any other start the parts of pages at both ends stay on
  // small pages, which for a 4 MiB table is half of it. The mapping is one
  // large page longer than the block; the part before the data is never
  // touched, so it is never held. (A 2 MiB boundary is a multiple of every
  // Alignment; the alignment margin counted in `bytes` is not needed here.)
  void createHuge(MemoryAccount& account, size_t bytes, Faulting faulting) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    mappedBytes_ = bytes + kHuge;
    void* const block = mmap(nullptr, mappedBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
      mappedBytes_ = 0;
      outOfMemory();
    }
    allocation_ = block;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kHuge) & ~(kHuge - 1);
    data_ = reinterpret_cast<T*>(start);
    const size_t used = bytes - (Alignment > 1 ? Alignment : 0);
    const uintptr_t end = (start + used) & ~uintptr_t{4095};
    madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    if (faulting == Faulting::kAhead && used >= kPrefaultMinimum) {
      const int granted = account.takeHelpers(prefaultThreads(used));
      helpers_ = prefault_.start(data_, used, granted);
      account.giveBackHelpers(granted - helpers_);
    }
#else
    (void)account;
    (void)bytes;
    (void)faulting;
#endif
  }

  int64_t count_ = 0;
  MemoryAccount* account_ = nullptr;
  int64_t accounted_ = 0;
  // Threads faulting a large block in while it is used (joined on release),
  // and how many of the account's helpers they are.
  TablePrefault prefault_;
  int helpers_ = 0;
  // The length of the block's own mapping (0: the block is from the heap).
  size_t mappedBytes_ = 0;
  void* allocation_ = nullptr;
  T* data_ = nullptr;
};

// Copies data[0 .. filled - 1] after itself until all `total` elements
// repeat it: a start value for a whole table in a few block copies, instead
// of a store per element.
template <typename T>
void repeatPrefix(T* data, int64_t filled, int64_t total) {
  while (filled > 0 && filled < total) {
    const int64_t n = filled < total - filled ? filled : total - filled;
    std::memcpy(static_cast<void*>(data + filled), data, static_cast<size_t>(n) * sizeof(T));
    filled += n;
  }
}

// Bytes charged to a memory account for as long as this lives, beside the
// arrays: for memory that is accounted by a rule rather than allocated.
class AccountedBytes {
 public:
  AccountedBytes(MemoryAccount& account, int64_t bytes) : account_(&account), bytes_(bytes) {
    account.used += bytes;
    if (account.used > account.peak) account.peak = account.used;
  }
  ~AccountedBytes() { account_->used -= bytes_; }
  AccountedBytes(const AccountedBytes&) = delete;
  AccountedBytes& operator=(const AccountedBytes&) = delete;

 private:
  MemoryAccount* account_;
  int64_t bytes_;
};

// A small array of T, all zero, on whole cache lines of its own (not
// accounted): for state that one thread writes every step while another
// works on the data beside it.
template <typename T>
class LineArray {
 public:
  explicit LineArray(size_t count) : bytes_((count * sizeof(T) + 63) & ~size_t{63}) {
    if (bytes_ == 0) bytes_ = 64;
    data_ = static_cast<T*>(std::aligned_alloc(64, bytes_));
    if (!data_) outOfMemory();
    std::memset(static_cast<void*>(data_), 0, bytes_);
  }
  ~LineArray() { std::free(data_); }
  LineArray(const LineArray&) = delete;
  LineArray& operator=(const LineArray&) = delete;

  T* get() const { return data_; }
  T& operator[](size_t i) const { return data_[i]; }

 private:
  size_t bytes_;
  T* data_;
};

}  // namespace nuvok
