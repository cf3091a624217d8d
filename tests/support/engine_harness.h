#pragma once
// Helpers for the engine's unit tests. Each test gets an engine and a model
// state of its own (FreshEngine, a base of its fixture, made anew for every
// test as GoogleTest makes the fixture), so nothing a test leaves behind
// reaches the next. Components are driven on their own through
// ByteStateDriver.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>

#include "core/engine_state.h"
#include "core/tables.h"
#include "models/model_state.h"

namespace nuvok::test {

// The engine a test runs on, and the model state its word and coarse models
// share; both as a run starts.
struct FreshEngine {
  // A history buffer of `historySize` bytes (a power of two). (The level is
  // the models': they are built with it.)
  void startEngine(int64_t historySize) {
    ByteState& bs = engine.byteState;
    bs.historyBuffer.create(engine.memory, historySize);
    bs.historyMask = static_cast<uint32_t>(historySize - 1);
  }

  // Makes the engine and the model state anew, as a run starts, for a test
  // that runs several cases one after another (everything made on the old
  // engine must be gone by then).
  void renewEngine() {
    engine.~EngineState();
    new (&engine) EngineState();
    modelState = ModelState{};
  }

  EngineState engine;
  ModelState modelState;
};

// A fixture with nothing but the fresh engine.
class EngineTest : public ::testing::Test, public FreshEngine {};

// A stand-in for the predictor's per-bit bookkeeping, so that one model can
// be run without the rest of the engine. It keeps partialByte, bitPosition,
// currentBit, bytesCoded, the history buffer, recentBytes and lastFourBytes
// exactly as the predictor does for bytes that are not punctuation; the
// punctuation rewriting and the class, nibble and miss histories are left to
// the test.
class ByteStateDriver {
 public:
  explicit ByteStateDriver(EngineState& engine) : engine_(engine) {}

  // Codes byte b most significant bit first; after each bit the state is
  // advanced and step() is called, as the predictor calls the model.
  template <typename Step>
  void codeByte(int b, Step&& step) {
    for (int i = 7; i >= 0; --i) {
      advance((b >> i) & 1);
      step();
    }
  }

  template <typename Step>
  void codeBytes(const std::string& bytes, Step&& step) {
    for (unsigned char c : bytes) codeByte(c, step);
  }

 private:
  void advance(int y) {
    ByteState& bs = engine_.byteState;
    bs.currentBit = y;
    bs.partialByte = 2 * bs.partialByte + y;
    if (bs.partialByte >= 256) {
      const int b = bs.partialByte - 256;
      bs.historyBuffer[bs.bytesCoded & bs.historyMask] = static_cast<uint8_t>(b);
      ++bs.bytesCoded;
      for (int k = 8; k > 1; --k) bs.recentBytes[k] = bs.recentBytes[k - 1];
      bs.recentBytes[1] = b;
      bs.lastFourBytes = bs.lastFourBytes * 256 + static_cast<uint32_t>(b);
      bs.partialByte = 1;
    }
    bs.bitPosition = (bs.bitPosition + 1) & 7;
  }

  EngineState& engine_;
};

}  // namespace nuvok::test
