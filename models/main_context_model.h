#pragma once
// The model the predictor asks once per bit: it trains the mixer on the bit
// just coded, lets every model add its inputs, selects the six weight sets
// and mixes. Owns the order-n contexts, the main map and three run maps.
//
// Mixer inputs per bit, in order: the constant 64; match model (2); main
// map (7 contexts x 6); run maps (3); and from level 4: word model (270),
// coarse model (45), low-order model (80). 443 in all.
#include <memory>

#include "core/engine_state.h"
#include "core/hashed_context_map.h"
#include "core/run_map.h"
#include "core/weight_mixer.h"
#include "models/coarse_context_model.h"
#include "models/low_order_model.h"
#include "models/match_model.h"
#include "models/model_state.h"
#include "models/word_model.h"

namespace nuvok {

class MainContextModel {
 public:
  // The run's models on `engine`; their tables are created on the first bit
  // (the level is known by then).
  explicit MainContextModel(EngineState& engine)
      : engine_(engine),
        matchModel_(engine),
        wordModel_(engine, modelState_),
        coarseModel_(engine, modelState_),
        lowOrderModel_(engine) {}
  MainContextModel(const MainContextModel&) = delete;
  MainContextModel& operator=(const MainContextModel&) = delete;

  // Probability (x 4096) of a 1 for the bit described by bitPosition and
  // partialByte, after all state has learned currentBit.
  int predict();

  WeightMixer* mixer() const { return mixer_.get(); }
  const ModelState& modelState() const { return modelState_; }

 private:
  void create();
  void updateOrderContexts();
  void selectWeightSets();

  EngineState& engine_;
  ModelState modelState_;
  std::unique_ptr<HashedContextMap> mainMap_;
  std::unique_ptr<RunMap> runMaps_[3];
  std::unique_ptr<WeightMixer> mixer_;
  MatchModel matchModel_;
  WordModel wordModel_;
  CoarseContextModel coarseModel_;
  LowOrderModel lowOrderModel_;
};

}  // namespace nuvok
