#pragma once
// Helpers for the engine's unit tests. The component tests share one engine
// (test::engine) and one model state (test::modelState), so every test that
// touches them starts from resetEngineState(). Components are driven on their
// own through ByteStateDriver; scenarios that need the real predictor (whose
// model and refiners live as long as the test engine) run in a fresh copy of
// the test process through EXPECT_IN_FRESH_ENGINE.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "core/engine_state.h"
#include "core/tables.h"
#include "models/model_state.h"

namespace nuvok::test {

// The engine the component tests run on, and the model state their word and
// coarse models share.
inline EngineState engine;
inline ModelState modelState;

// Puts the shared byte state, the model state and the random sequence back
// to their start-up values; the history buffer gets `historySize` bytes.
// (The level is the models': they are built with it.)
inline void resetEngineState(int /*level*/, int64_t historySize) {
  ByteState& bs = engine.byteState;
  bs.currentBit = 0;
  bs.partialByte = 1;
  bs.bitPosition = 0;
  bs.bytesCoded = 0;
  bs.historyBuffer.create(engine.memory, historySize);
  bs.historyMask = static_cast<uint32_t>(historySize - 1);
  for (int& b : bs.recentBytes) b = 0;
  bs.lastFourBytes = 0;
  bs.doubledPunctBytes = 0;
  bs.classHistory = 0;
  bs.markedClassHistory = 0;
  bs.nibbleHistory = 0;
  bs.missHistory = 0;
  bs.weakHistory = 0;
  bs.missCount = 0;
  bs.checksumIndexBits = 3;
  modelState = ModelState{};
  engine.randomSequence.seed();
}

// A stand-in for the predictor's per-bit bookkeeping, so that one model can
// be run without the rest of the engine. It keeps partialByte, bitPosition,
// currentBit, bytesCoded, the history buffer, recentBytes and lastFourBytes
// exactly as the predictor does for bytes that are not punctuation; the
// punctuation rewriting and the class, nibble and miss histories are left to
// the test.
class ByteStateDriver {
 public:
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
  static void advance(int y) {
    ByteState& bs = engine.byteState;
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
};

// Collects mismatches inside a fresh-process scenario, where GoogleTest
// assertions cannot report back to the parent.
class Findings {
 public:
  template <typename A, typename B>
  void equal(const std::string& what, const A& actual, const B& expected) {
    if (!(actual == expected)) {
      std::ostringstream s;
      s << what << ": got " << actual << ", expected " << expected << "\n";
      text_ += s.str();
    }
  }
  void check(const std::string& what, bool ok) {
    if (!ok) text_ += what + ": failed\n";
  }
  // Ends the scenario process: status 0 when nothing was found, else the
  // findings on standard error and status 1.
  [[noreturn]] void finish() const {
    std::fputs(text_.c_str(), stderr);
    std::fflush(stderr);
    _exit(text_.empty() ? 0 : 1);
  }

 private:
  std::string text_;
};

template <typename Scenario>
[[noreturn]] void runScenario(Scenario&& scenario) {
  Findings findings;
  scenario(findings);
  findings.finish();
}

}  // namespace nuvok::test

// Runs scenario(Findings&) in a freshly started copy of the test process, so
// that the engine is in its start-up state whatever ran before; the test
// fails with the scenario's findings if it found any.
// (Variadic, so that a lambda with commas can be passed as it is.)
#define EXPECT_IN_FRESH_ENGINE(...)                                                           \
  do {                                                                                        \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                                           \
    EXPECT_EXIT(::nuvok::test::runScenario(__VA_ARGS__), ::testing::ExitedWithCode(0), ""); \
  } while (0)
