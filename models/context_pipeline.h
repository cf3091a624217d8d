#pragma once
// Compression on two threads. When compressing, every bit is known before it
// is coded, so the context half of the model (the contexts of each byte and
// every hashed map's bucket work, where all the random draws happen) can run
// ahead on a worker thread with a byte state of its own, while the coder's
// thread does the input half (mixing, the refiners, the coder) step by step
// behind it. The halves meet in a ring of steps that the maps share; the
// worker's own engine keeps the random sequence in the one order the format
// has, so the archive is the same as on one thread.
//
// The coder's thread pushes the bytes to code (pushByte), each before its
// first bit is coded; predict then waits for each step (awaitStep) and
// gives its slot back (stepTaken). Every counter the two threads share sits
// on its own cache line and is published once per byte, and each side keeps
// a copy of the other's, so a line moves between the cores a few times per
// byte, not at every bit.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

#include "core/aligned_array.h"
#include "core/engine_state.h"
#include "models/model_state.h"

namespace nuvok {

class MainContextModel;

class ContextPipeline {
 public:
  // Steps the worker may run ahead of the input half (a power of two).
  static constexpr int kSteps = 64;
  // Bytes the coder pushes before it codes the first of them, so that the
  // worker is that far ahead from the start of each stretch of bytes.
  static constexpr int kBytesAhead = 16;

  // A worker for `model`'s context half, with an engine of its own (byte
  // state and random sequence) that starts as `engine`, which has coded no
  // bit yet, and a ring of `stepBytes` (a multiple of 64) per step for the
  // maps. start() starts the thread, which touches nothing before the first
  // byte is pushed: the maps are pointed at side() and ring() in between.
  ContextPipeline(MainContextModel& model, const EngineState& engine, size_t stepBytes);
  ~ContextPipeline();
  EngineState& side() { return side_; }
  uint8_t* ring() const { return ring_.get(); }
  void start();
  ContextPipeline(const ContextPipeline&) = delete;
  ContextPipeline& operator=(const ContextPipeline&) = delete;

  // The next byte of the coded stream. (No full barrier: it would wait, at
  // every byte, for the store of the count the worker last read to reach
  // the other core. A worker that falls asleep just then is woken by
  // waitForWorker.)
  void pushByte(int v) {
    const uint64_t n = pushed_.value.load(std::memory_order_relaxed);
    bytes_[n & (kByteRing - 1)] = static_cast<uint8_t>(v);
    pushed_.value.store(n + 1, std::memory_order_release);
    if (workerSleeping_.value.load(std::memory_order_relaxed)) wakeWorker();
  }

  // Waits until the context half of step `step` (the bit after coded bit
  // number `step`) is done. When that step starts a byte, returns the model
  // state the context half had for it; else null.
  const ModelState* awaitStep(uint64_t step) {
    // The worker is kept a few steps ahead where the bytes allow it, so
    // that the lines of a step have been fetched (below) by the time the
    // maps read them, rather than taken from the other core while the
    // worker writes them.
    const uint64_t known = 8 * pushed_.value.load(std::memory_order_relaxed);
    const uint64_t lead = step + kLead < known ? step + kLead : known - 1;
    if (lead >= advancedSeen_) waitForWorker(lead);
    // Only a step the worker has published: it is done with those lines.
    const uint64_t next = step + kFetchAhead;
    if (next < advancedSeen_) {
      const uint8_t* p = ring_.get() + (next & (kSteps - 1)) * stepBytes_;
      for (size_t i = 0; i < stepBytes_; i += 64) __builtin_prefetch(p + i);
      // And the model state of the byte that step ends, if it ends one.
      if ((next & 7) == 7) {
        const char* m = reinterpret_cast<const char*>(&snapshots_[(next >> 3) & (kSnapshots - 1)]);
        __builtin_prefetch(m);
        __builtin_prefetch(m + 64);
      }
    }
    return (step & 7) == 7 ? &snapshots_[(step >> 3) & (kSnapshots - 1)] : nullptr;
  }

  // The input half of `step` is done with the maps' rings (published a
  // byte at a time, like the worker's count).
  void stepTaken(uint64_t step) {
    if ((step & 7) != 7) return;
    taken_.value.store(step + 1, std::memory_order_release);
    if (workerSleeping_.value.load(std::memory_order_relaxed)) wakeWorker();
  }

  // Whether the worker is asleep, waiting for a byte or for room in the
  // ring (it spins only for a moment before it sleeps).
  bool workerAsleep() const { return workerSleeping_.value.load(std::memory_order_acquire); }

 private:
  // Bytes pushed and not yet consumed by the worker never exceed the bytes
  // the coder holds back plus those of the steps in flight.
  static constexpr int kByteRing = 64;
  static constexpr int kSnapshots = 32;
  // Steps the coder's thread keeps behind the worker; how far ahead it
  // fetches the lines of the steps it will read; how far ahead the worker
  // takes the lines of the slots it will write. The worker never runs more
  // than kSteps - kWriteAhead steps ahead: a slot it takes must be one the
  // coder's thread has read (taking it earlier would pull the line away
  // just before that read, and back again for the writes).
  static constexpr int kLead = 4;
  static constexpr int kFetchAhead = 8;
  static constexpr int kWriteAhead = 16;
  static_assert(kByteRing > kBytesAhead + kSteps / 8 + 2 && kSnapshots > kSteps / 8 + 2);
  static_assert(kSteps >= 2 * kWriteAhead && kFetchAhead >= kLead);

  struct alignas(64) Counter {
    std::atomic<uint64_t> value{0};
  };
  struct alignas(64) Flag {
    std::atomic<bool> value{false};
  };

  struct alignas(64) Bell {
    std::atomic<uint32_t> rings{0};
  };

  void run();
  void waitForWorker(uint64_t step);
  // The worker: false when it is to stop.
  bool awaitByte(uint64_t byte);
  bool awaitRoom(uint64_t step);
  // One side's wait: a short spin, then sleep on its bell until ready().
  // Before it sleeps it wakes the other side if that one sleeps: each
  // side's own checks of the other's flag take no barrier and may miss it.
  template <typename Ready>
  static void await(Ready ready, Flag& sleeping, Bell& bell, Flag& otherSleeping, Bell& otherBell);
  static void ring(Bell& bell);
  void wakeWorker() { ring(workerBell_); }
  void wakeCoder() { ring(coderBell_); }

  MainContextModel& model_;
  alignas(64) EngineState side_;
  Counter pushed_;    // bytes pushed (coder's thread)
  Counter advanced_;  // steps whose context half is done (worker)
  Counter taken_;     // steps whose input half is done (coder's thread)
  Flag workerSleeping_;
  Flag coderSleeping_;
  Flag stop_;
  // What each side sleeps on: rung after the other side has published.
  Bell workerBell_;
  Bell coderBell_;
  // The coder's thread's copy of advanced_, written at every check while it
  // waits: on a line of its own, away from the fields the worker reads at
  // every step (sharing one made each of the worker's steps wait for the line).
  alignas(64) uint64_t advancedSeen_ = 0;
  alignas(64) size_t stepBytes_;
  LineArray<uint8_t> ring_;
  alignas(64) uint8_t bytes_[kByteRing] = {};
  alignas(64) ModelState snapshots_[kSnapshots];
  std::thread worker_;
};

}  // namespace nuvok
