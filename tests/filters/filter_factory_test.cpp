// The factory: "MZ" detection, the detection-only form, and which filter
// each type gets.
#include <gtest/gtest.h>

#include <typeinfo>

#include "archive/bit_coder.h"
#include "tests/wordtransform/transform_fixture.h"

namespace nuvok::test {
namespace {

// Checks createFilter in its two forms: a path with a null coder only detects and leaves the
// result in filterType, while a null path with a coder builds the filter that filterType asks for.
// Detection passes its results on through the globals filterType, transformFlags and
// wordDictionary, so the tests preset or clear them before a call. orderKey is computed from the
// same globals, so detection has to run before it.
struct TypeCase {
  const char* name;
  std::string content;
  int expectedType;
};

class FilterTypeTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(FilterTypeTest, SetsTheTypeWithoutBuildingAFilter) {
  DictionaryDir dir;
  dir.add("sample", GetParam().content);
  // None of the cases expects -1, so the type compared below must have been set by this call.
  filterType = -1;
  EXPECT_EQ(createFilter(dir.dir().file("sample").c_str(), nullptr), nullptr);
  EXPECT_EQ(filterType, GetParam().expectedType);
  if (filterType == 4) {
    EXPECT_EQ(transformFlags & 0xC0, 0xC0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FilterTypeTest,
                         ::testing::Values(TypeCase{"MzPrefix", "MZ\x90\x00rest", 2}, TypeCase{"MzAlone", "MZ", 2},
                                           TypeCase{"LowerZ", "Mz text", 4}, TypeCase{"Swapped", "ZM text", 4},
                                           TypeCase{"LowerM", "mZ text", 4}, TypeCase{"Empty", "", 4},
                                           TypeCase{"OneByte", "M", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FilterFactoryTest, UnreadableFileGetsTypeZero) {
  filterType = 4;
  EXPECT_EQ(createFilter("/nonexistent/file", nullptr), nullptr);
  EXPECT_EQ(filterType, 0);
}

TEST(FilterFactoryTest, BuildsTheFilterTheTypeCallsFor) {
  std::FILE* archive = std::tmpfile();
  BitCoder coder = storingCoderOn(BitCoder::Compress, archive);
  for (int type : {0, 2, 3, 4, 7}) {
    filterType = type;
    transformDecoder.decoderPhase = TransformDecoder::Finished;
    FileFilter* filter = createFilter(nullptr, &coder);
    ASSERT_NE(filter, nullptr);
    const bool word = type == 3 || type == 4;
    EXPECT_EQ(dynamic_cast<WordFilter*>(filter) != nullptr, word) << type;
    EXPECT_EQ(filter->coder, &coder);
    EXPECT_EQ(filter->transformed, nullptr);
    EXPECT_EQ(filter->consumed, 0);
    if (word) {
      EXPECT_EQ(currentWordFilter, filter);
      EXPECT_EQ(transformDecoder.decoderPhase, TransformDecoder::NotStarted);
    }
    delete filter;
  }
  EXPECT_EQ(currentWordFilter, nullptr);
  std::fclose(archive);
}

TEST(FilterFactoryTest, OrderKeyUsesTheDetectionResults) {
  DictionaryDir dir;
  dir.add("temp_ZNTW_dict1.dic", dictionaryText({"zzz"}));
  dir.add("temp_ZNTW_dict2.dic", dictionaryText({"alpha"}));
  std::string text;
  for (int i = 0; i < 60; ++i) text += "alpha ";
  dir.add("sample", text);
  wordDictionary.detectionWords.clear();  // discovery runs again for this directory
  createFilter(dir.dir().file("sample").c_str(), nullptr);
  ASSERT_EQ(filterType, 4);
  ASSERT_EQ(wordDictionary.primaryDictionary, 1);
  // Primary index 1 takes off 16 and type 4 takes off 512: 524271 - 16 - 512 + 1 = 523744, and
  // times 2048 that is 1072627712, less the flags.
  EXPECT_EQ(orderKey(), (524271 - 16 * 1 - 128 * 4 + 1) * 2048 - transformFlags);
  wordDictionary.detectionWords.clear();
}

}  // namespace
}  // namespace nuvok::test
