#include <cstdio>

#include "filters/file_filter.h"
#include "filters/text_detection.h"
#include "filters/word_filter.h"
#include "wordtransform/module_directory.h"
#include "wordtransform/transform_state.h"
#include "wordtransform/transformed_format.h"

namespace nuvok {

FileFilter* createFilter(const char* name, BitCoder* coder) {
  if (name) {
    filterType = 0;
    if (std::FILE* f = std::fopen(name, "rb")) {
      const int first = std::getc(f);
      const int second = std::getc(f);
      if (first == 'M' && second == 'Z') {
        filterType = 2;
      } else {
        wordDictionary.fragmentBase = 5;
        transformFlags = DefaultTransformFlags;
        if (wordDictionary.detectionWords.empty()) discoverDictionaries(DictionaryPattern, dictionaryDirectory());
        if (detectText(f, DetectionChunkSize, DetectionChunkCount) > 0)
          filterType = (transformFlags & PureText) ? 4 : 3;
      }
      std::fclose(f);
    }
  }
  if (!coder) return nullptr;
  if (filterType == 3 || filterType == 4) {
    WordFilter* filter = new WordFilter(coder);
    transformDecoder.decoderPhase = TransformDecoder::NotStarted;
    currentWordFilter = filter;
    return filter;
  }
  return new PlainFilter(coder);
}

int orderKey() {
  const int p = wordDictionary.primaryDictionary;
  const int s = wordDictionary.secondaryDictionary;
  return (524271 - 16 * p - 128 * filterType - s) * 2048 - transformFlags;
}

}  // namespace nuvok
