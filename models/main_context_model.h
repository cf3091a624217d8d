#pragma once
// The model the predictor asks once per bit: it trains the mixer on the bit
// just coded, lets every model add its inputs, selects the six weight sets
// and mixes. Owns the order-n contexts, the main map and three run maps.
//
// Mixer inputs per bit, in order: the constant 64; match model (2); main
// map (7 contexts x 6); run maps (3); and from level 4: the word map with
// the coarse contexts (51 x 6), the coarse model's direct maps (9),
// low-order model (80). 443 in all.
#include <memory>
#include <optional>

#include "core/engine_state.h"
#include "core/hashed_context_map.h"
#include "core/level_parameters.h"
#include "core/run_map.h"
#include "core/weight_mixer.h"
#include "models/coarse_context_model.h"
#include "models/low_order_model.h"
#include "models/match_model.h"
#include "models/model_state.h"
#include "models/word_model.h"

namespace nuvok {

class ContextPipeline;

class MainContextModel {
 public:
  // The run's models on `engine` for `level` (its row of the level table,
  // at level 1 or above), with every table they use.
  MainContextModel(EngineState& engine, const LevelParameters& level);
  ~MainContextModel();
  MainContextModel(const MainContextModel&) = delete;
  MainContextModel& operator=(const MainContextModel&) = delete;

  // Probability (x 4096) of a 1 for the bit described by bitPosition and
  // partialByte, after all state has learned currentBit.
  int predict();

  // Each bit is made of two halves. The context half: at bit position 0 the
  // contexts of the new byte (order hashes, word and layout state, every
  // hashed map's contexts), then every hashed map's bucket half (random
  // draws in the maps' order). It reads nothing but `bs` and its own state,
  // so it may run ahead on another thread with a byte state of its own that
  // takes the same bits. The input half (predict without the pipeline does
  // both): mixer training, every model's inputs, the mix.
  void advanceContexts(ByteState& bs);

  // Compressing, before the first bit (later it does nothing): from now on
  // the context half runs on a second thread, up to ContextPipeline::kSteps
  // bits ahead, fed with the bytes to code by pushByte() (each before its
  // first bit is coded). The archive stays the same bit for bit. Where the
  // engine's thread setting allows no other thread, or none can be made,
  // nothing changes.
  void startPipeline();
  // After the last bit: ends the second thread. (The maps keep using its
  // byte state, so nothing may be predicted afterwards.)
  void stopPipeline();
  ContextPipeline* pipeline() const { return pipeline_.get(); }

  WeightMixer* mixer() const { return mixer_.get(); }
  // The model state the input half reads (the context half's, or with the
  // pipeline the copy taken for the current byte).
  const ModelState& modelState() const { return *mixingState_; }
  // The context half's own.
  const ModelState& contextState() const { return modelState_; }

 private:
  // The mixer's inputs per bit (below level 4, without the word, coarse and
  // low-order models: 1 + 2 + 42 + 3) and its weight sets selected per bit.
  static constexpr int kMixerInputs = kModelMixer.inputs;
  static constexpr int kInputsBelowWordLevel = 48;
  static constexpr int kSelections = kModelMixer.selections;
  // The selections (the first ones) whose sets stay the same through a byte.
  static constexpr int kByteSelections = 3;

  void setOrderContexts(const ByteState& bs);
  void selectWeightSets();
  // The input half, in two parts: before the maps' inputs can be taken
  // (training, the match model) and the rest.
  void startInputs();
  // kBothHalves: each hashed map's bucket half too, just before its inputs
  // (the context half on this thread, but for the contexts).
  template <bool kBothHalves>
  int finishInputs();
  void setContexts(const ByteState& bs);

  EngineState& engine_;
  // The word, coarse and low-order models run (from level 4).
  const bool wordModels_;
  ModelState modelState_;
  // With the pipeline, the input half's copy of the model state, taken at
  // each byte; knownOrder is its own (written every bit before it is read).
  ModelState mixingCopy_;
  ModelState* mixingState_ = &modelState_;
  std::unique_ptr<HashedContextMap> mainMap_;
  std::unique_ptr<RunMap> runMaps_[3];
  std::unique_ptr<WeightMixer> mixer_;
  MatchModel matchModel_;
  // With wordModels_ only.
  std::optional<WordModel> wordModel_;
  std::optional<CoarseContextModel> coarseModel_;
  std::optional<LowOrderModel> lowOrderModel_;
  std::unique_ptr<ContextPipeline> pipeline_;
  uint64_t steps_ = 0;  // bits predicted
};

}  // namespace nuvok
