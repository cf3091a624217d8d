// The memory of each level, as the level table sums it, against what a
// coding context built at that level really accounts; and a context makes
// every table when it is built, none on the way.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "core/level_parameters.h"
#include "archive/coding_context.h"
#include "models/context_pipeline.h"

namespace nuvok::test {
namespace {

// A context built at `level` on `out`, on small pages: only the pages the
// tables' start values fill are ever touched (the account counts every
// byte asked for, touched or not), so that even level 9 is cheap.
std::unique_ptr<CodingContext> builtAt(int level, int mode, std::FILE* out) {
  auto context = std::make_unique<CodingContext>();
  context->engine.memory.largePagesWanted = false;
  context->openCoder(level, mode, out);
  return context;
}

TEST(ContextMemory, EveryLevelAccountsWhatTheLevelTableSums) {
  for (int level = kLowestLevel; level <= kHighestLevel; ++level) {
    SCOPED_TRACE(level);
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
      const auto context = builtAt(level, BitCoder::Compress, out);
      EXPECT_EQ(context->engine.memory.peak, levelMemory(level));
      EXPECT_EQ(context->engine.memory.used, levelMemory(level));
      EXPECT_EQ(context->model() != nullptr, level > 0);
      // The second thread's own history, in an account of its own.
      if (level > 0) {
        context->model()->startPipeline();
        ASSERT_NE(context->model()->pipeline(), nullptr);
        EXPECT_EQ(context->model()->pipeline()->side().memory.peak, secondThreadMemory(level));
        EXPECT_EQ(context->engine.memory.peak, levelMemory(level));
      }
    }
    std::fclose(out);
  }
  EXPECT_EQ(secondThreadMemory(0), 0);
}

// Coding and decoding allocate nothing more: every table is there from the
// start, at levels without and with the word-level models and in both
// directions (on one thread and on two).
TEST(ContextMemory, NothingIsMadeWhileBitsAreCoded) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "the level is fixed when the context is built; " + std::to_string(i) + "\n";
  for (const int level : {1, 4}) {
    for (const bool secondThread : {false, true}) {
      SCOPED_TRACE("level " + std::to_string(level) + (secondThread ? ", two threads" : ", one thread"));
      std::FILE* archive = std::tmpfile();
      ASSERT_NE(archive, nullptr);
      {
        const auto context = builtAt(level, BitCoder::Compress, archive);
        const MemoryAccount& memory = context->engine.memory;
        ASSERT_EQ(memory.used, levelMemory(level));
        if (secondThread) context->model()->startPipeline();
        BitCoder& coder = *context->coder();
        for (const unsigned char c : text) coder.encodeByte(c);
        coder.flush();
        EXPECT_EQ(memory.peak, levelMemory(level));
        EXPECT_EQ(memory.used, levelMemory(level));
      }
      std::rewind(archive);
      {
        const auto context = builtAt(level, BitCoder::Decompress, archive);
        ASSERT_EQ(context->engine.memory.used, levelMemory(level));
        BitCoder& coder = *context->coder();
        std::string decoded;
        for (size_t i = 0; i < text.size(); ++i) decoded.push_back(static_cast<char>(coder.decodeByte()));
        EXPECT_EQ(decoded, text);
        EXPECT_EQ(context->engine.memory.peak, levelMemory(level));
      }
      std::fclose(archive);
    }
  }
}

TEST(ContextMemory, OnlyTheTablesLevelsExist) {
  EXPECT_THROW(levelParameters(kLowestLevel - 1), std::out_of_range);
  EXPECT_THROW(levelParameters(kHighestLevel + 1), std::out_of_range);
  EXPECT_THROW(levelMemory(kHighestLevel + 1), std::out_of_range);
}

}  // namespace
}  // namespace nuvok::test
