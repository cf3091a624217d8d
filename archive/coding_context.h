#pragma once
// Everything one archive run needs, in one object: the engine (byte state,
// random sequence, memory account), the word transform, the filter choice
// and, once the level is known, what the level's row of the level table
// fixes: the history buffer, the context models with their mixer and every
// table, and the coder with its predictor and refiners, all made at once
// (nothing is made on the way). Nothing of a run lives outside it, so a
// second context is a fresh engine, and several contexts may run at once on
// different threads. Everything is released with the context.
#include <cstdint>
#include <cstdio>
#include <optional>

#include "core/engine_state.h"
#include "core/level_parameters.h"
#include "filters/file_filter.h"
#include "archive/bit_coder.h"
#include "models/main_context_model.h"
#include "wordtransform/transform_state.h"

namespace nuvok {

// Compressing, from this much input in all a run codes on two threads.
inline constexpr int64_t kSecondThreadInput = 65536;

// Below this many bytes of input in all, the model tables are not asked for
// 2 MiB pages (see MemoryAccount::largePagesWanted): a small file at level 8
// then holds about 120 MB instead of the whole 1.8 GB. From here on most
// pages get touched and large pages are the faster choice.
inline constexpr int64_t kLargePageInput = 32768;

// Whether a run uses the second thread: compressing at levels 1 to 9 with
// at least kSecondThreadInput bytes of input and two processors to run on,
// unless one thread was asked for (`threadsAsked` 1; 0 means no choice).
inline bool usesSecondThread(int mode, int level, int64_t inputTotal, int threadsAsked, int processors) {
  return mode == BitCoder::Compress && level > 0 && inputTotal >= kSecondThreadInput && threadsAsked != 1 &&
         processors >= 2;
}

class CodingContext {
 public:
  // `threads` is the run's thread setting (see EngineState::setThreads):
  // 0 lets the engine choose, 1 keeps the run on the caller's thread; with
  // `secondThread` one of the threads is kept for the second thread of
  // compression.
  explicit CodingContext(int threads = 0, bool secondThread = false) { engine.setThreads(threads, secondThread); }
  CodingContext(const CodingContext&) = delete;
  CodingContext& operator=(const CodingContext&) = delete;

  // Builds the run's engine for `level` (0 to 9): the history buffer, from
  // level 1 the model with all its tables, and the coder on `archive`; when
  // decompressing, the coded stream ends at `streamEnd`. Set the memory
  // account's page choice before. Called once per run.
  BitCoder& openCoder(int level, int mode, std::FILE* archive, int64_t streamEnd = INT64_MAX) {
    const LevelParameters parameters = levelParameters(level);
    sizeHistoryBuffer(engine, level);
    if (parameters.modelled) model_.emplace(engine, parameters);
    coder_.emplace(engine, model_ ? &*model_ : nullptr, mode, archive, streamEnd);
    return *coder_;
  }
  BitCoder* coder() { return coder_ ? &*coder_ : nullptr; }
  // The run's model: null before openCoder, and at level 0.
  MainContextModel* model() { return model_ ? &*model_ : nullptr; }

  EngineState engine;
  TransformState transform;
  FilterState filters{transform};

 private:
  std::optional<MainContextModel> model_;
  std::optional<BitCoder> coder_;
};

}  // namespace nuvok
