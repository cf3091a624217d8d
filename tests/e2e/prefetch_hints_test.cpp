// The per-bit loops fetch the buckets they will read a bit or a byte ahead.
// Those hints change no result, so nothing but speed shows when the compiler
// drops them (it did: a helper that only gave a hint was taken for a call
// without effect, and a third of the speed went with it). This reads the
// built program's machine code and checks that the hints are there.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

// Prefetch instructions per function of the program (demangled names).
std::map<std::string, int> prefetchesByFunction(bool& ran) {
  std::map<std::string, int> counts;
  const std::string command = std::string("objdump -d -C --no-show-raw-insn '") + NUVOK_BINARY + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ran = false;
  if (!pipe) return counts;
  std::string function;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe.get())) {
    ran = true;
    const std::string text(line);
    // A function starts with "ADDRESS <NAME>:".
    const size_t open = text.find(" <"), close = text.rfind(">:");
    if (open != std::string::npos && close != std::string::npos && close > open && text[0] != ' ') {
      function = text.substr(open + 2, close - open - 2);
      counts[function];
    } else if (text.find("prefetch") != std::string::npos) {
      ++counts[function];
    }
  }
  return counts;
}

// Prefetches in the functions whose names contain `part`, and how many
// such functions there are.
struct Found {
  int functions = 0, prefetches = 0;
};
Found prefetchesIn(const std::map<std::string, int>& counts, const std::string& part) {
  Found f;
  for (const auto& [name, count] : counts) {
    if (name.find(part) == std::string::npos) continue;
    ++f.functions;
    f.prefetches += count;
  }
  return f;
}

// The program is read once for all the checks; each skips where it cannot
// be read.
class PrefetchHints : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { counts = new std::map<std::string, int>(prefetchesByFunction(ran)); }
  static void TearDownTestSuite() {
    delete counts;
    counts = nullptr;
  }
  void SetUp() override {
#if !defined(__x86_64__)
    GTEST_SKIP() << "reads x86-64 machine code";
#endif
    if (!ran) GTEST_SKIP() << "objdump is not available";
  }

  static inline bool ran = false;
  static inline const std::map<std::string, int>* counts = nullptr;
};

TEST_F(PrefetchHints, TheMapsPerBitLoopsFetchAhead) {
  // One thread: both halves of a map's bit in one function; two threads:
  // the bucket half alone. Each fetches the buckets of the lookups to come.
  for (const char* function : {"nuvok::HashedContextMap::mix(", "nuvok::HashedContextMap::advance("}) {
    const Found f = prefetchesIn(*counts, function);
    ASSERT_GE(f.functions, 1) << function << " is not in the program";
    EXPECT_GT(f.prefetches, 0) << function;
  }
  // Each byte's contexts fetch their first buckets as they are set,
  // wherever the compiler has put the models' context code: in the
  // predictor's step or in functions of their own. The word model alone sets
  // 45 one after the other, each with its hint (loops elsewhere may hold one
  // hint for several contexts).
  const int contexts = prefetchesIn(*counts, "nuvok::BitPredictor::updatePredictor<").prefetches +
                       prefetchesIn(*counts, "Contexts(").prefetches;
  EXPECT_GE(contexts, 45);
}

TEST_F(PrefetchHints, EveryLineOfTheSixWeightSetsIsHinted) {
  // The mixer's sets (448 weights, 896 bytes, 16-byte aligned: 15 lines at
  // most) are hinted line by line, with no loop, wherever the input half
  // is compiled; a loop over the lines would leave a few hints only. Beside
  // them, in the predictor's step, at least the word model's 45 context
  // hints or a second copy of the input half.
  const int step = prefetchesIn(*counts, "nuvok::BitPredictor::updatePredictor<").prefetches +
                   prefetchesIn(*counts, "finishInputs<").prefetches;
  EXPECT_GE(step, 6 * 15 + 45);
}

}  // namespace
