#include "models/context_pipeline.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/bit_predictor.h"
#include "core/mixer_kernels.h"
#include "models/main_context_model.h"

namespace nuvok {

namespace {

// Busy-waits this many rounds before a waiting side goes to sleep: a step
// takes about a microsecond, so the other side is normally there long
// before.
constexpr int kSpinRounds = 1 << 14;

#if defined(__SSE2__)
// The compiler turns a write hint into a plain read prefetch for the
// baseline instruction set, which brings a line the other core holds as
// shared: the store then still waits for it. So the write prefetch is used
// where the processor has it.
const bool kWritePrefetch = processorHasWritePrefetch();
#endif

// A hint only: starts taking the line at p for writing.
inline void prefetchForWrite(const void* p) {
#if defined(__SSE2__)
  if (kWritePrefetch) {
    asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(p)));
    return;
  }
#endif
  __builtin_prefetch(p, 1);
}

inline void relax() {
#if defined(__SSE2__)
  _mm_pause();
#endif
}

}  // namespace

ContextPipeline::ContextPipeline(MainContextModel& model, const EngineState& engine, size_t stepBytes)
    : model_(model), stepBytes_(stepBytes), ring_(kSteps * stepBytes) {
  const ByteState& start = engine.byteState;
  ByteState& bs = side_.byteState;
  bs.checksumIndexBits = start.checksumIndexBits;
  // The worker's own copy of the history (the context half reads bytes the
  // coder's thread has not completed yet), on small pages and not faulted
  // in ahead: only the part the run reaches is ever held.
  side_.memory.largePagesWanted = false;
  side_.memory.helperThreads = 0;
  bs.historyBuffer.create(side_.memory, static_cast<int64_t>(start.historyMask) + 1);
  bs.historyMask = start.historyMask;
}

void ContextPipeline::start() { worker_ = std::thread([this] { run(); }); }

ContextPipeline::~ContextPipeline() {
  if (!worker_.joinable()) return;
  // The worker sees the stop at its next check, or is woken to see it.
  stop_.value.store(true, std::memory_order_seq_cst);
  wakeWorker();
  worker_.join();
}

void ContextPipeline::ring(Bell& bell) {
  bell.rings.fetch_add(1, std::memory_order_seq_cst);
  bell.rings.notify_one();
}

template <typename Ready>
void ContextPipeline::await(Ready ready, Flag& sleeping, Bell& bell, Flag& otherSleeping, Bell& otherBell) {
  if (ready()) return;
  // The other side may have gone to sleep just before something this side
  // published without a barrier: it is woken now rather than when this
  // side gives up spinning.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (otherSleeping.value.load(std::memory_order_relaxed)) ring(otherBell);
  for (int round = 0; round < kSpinRounds; ++round) {
    relax();
    if (ready()) return;
  }
  for (;;) {
    // The flag is set before the last check, and the other side rings
    // after it has published and then seen the flag: with the full
    // barriers on both sides, either that check sees what was published
    // or the bell has rung since it was read (and the wait returns).
    const uint32_t rings = bell.rings.load(std::memory_order_seq_cst);
    sleeping.value.store(true, std::memory_order_seq_cst);
    if (otherSleeping.value.load(std::memory_order_seq_cst)) ring(otherBell);
    if (ready()) break;
    bell.rings.wait(rings, std::memory_order_seq_cst);
    sleeping.value.store(false, std::memory_order_relaxed);
    if (ready()) return;
  }
  sleeping.value.store(false, std::memory_order_relaxed);
}

void ContextPipeline::waitForWorker(uint64_t step) {
  await(
      [&] {
        advancedSeen_ = advanced_.value.load(std::memory_order_seq_cst);
        return step < advancedSeen_;
      },
      coderSleeping_, coderBell_, workerSleeping_, workerBell_);
}

bool ContextPipeline::awaitByte(uint64_t byte) {
  // (Between files the coder's thread gives no byte for a while: the
  // worker sleeps until the next one.)
  await([&] { return byte < pushed_.value.load(std::memory_order_seq_cst) || stop_.value.load(std::memory_order_seq_cst); },
        workerSleeping_, workerBell_, coderSleeping_, coderBell_);
  return !stop_.value.load(std::memory_order_acquire);
}

bool ContextPipeline::awaitRoom(uint64_t step) {
  // (A run abandoned in the middle of a file leaves the worker here until
  // the pipeline is destroyed: asleep.)
  await([&] { return step < taken_.value.load(std::memory_order_seq_cst) + kSteps || stop_.value.load(std::memory_order_seq_cst); },
        workerSleeping_, workerBell_, coderSleeping_, coderBell_);
  return !stop_.value.load(std::memory_order_acquire);
}

void ContextPipeline::run() {
  ByteState& bs = side_.byteState;
  uint64_t pushedSeen = 0, takenSeen = 0;
  // The bytes pushed, copied out of the shared ring a batch at a time (the
  // coder's thread writes that line at every byte).
  uint8_t bytes[kByteRing];
  int byte = 0;
  for (uint64_t step = 0;; ++step) {
    if ((step & 7) == 0) {
      const uint64_t n = step >> 3;
      if (n >= pushedSeen) {
        // Out of bytes: what is done so far is published before waiting.
        advanced_.value.store(step, std::memory_order_release);
        if (!awaitByte(n)) return;
        const uint64_t pushed = pushed_.value.load(std::memory_order_acquire);
        for (uint64_t i = pushedSeen; i < pushed; ++i) bytes[i & (kByteRing - 1)] = bytes_[i & (kByteRing - 1)];
        pushedSeen = pushed;
      }
      byte = bytes[n & (kByteRing - 1)];
      // The snapshot a few bytes on was last read by the other thread.
      prefetchForWrite(&snapshots_[(n + 4) & (kSnapshots - 1)]);
      prefetchForWrite(reinterpret_cast<const char*>(&snapshots_[(n + 4) & (kSnapshots - 1)]) + 64);
    }
    if (step + kWriteAhead >= takenSeen + kSteps) {
      advanced_.value.store(step, std::memory_order_release);
      if (!awaitRoom(step + kWriteAhead)) return;
      takenSeen = taken_.value.load(std::memory_order_acquire);
    }
    // The slot a few steps on was last read by the other thread: ask for
    // its lines now, so that the maps' stores into it do not wait.
    const uint8_t* later = ring_.get() + ((step + kWriteAhead) & (kSteps - 1)) * stepBytes_;
    for (size_t i = 0; i < stepBytes_; i += 64) prefetchForWrite(later + i);
    takeBit(bs, (byte >> (7 - (step & 7))) & 1);
    model_.advanceContexts(bs);
    if (bs.bitPosition == 0) {
      snapshots_[(step >> 3) & (kSnapshots - 1)] = model_.contextState();
      // Published a byte at a time: each store to a counter the other side
      // has read waits for its line to come back.
      advanced_.value.store(step + 1, std::memory_order_release);
      if (coderSleeping_.value.load(std::memory_order_relaxed)) wakeCoder();
    }
  }
}

}  // namespace nuvok
