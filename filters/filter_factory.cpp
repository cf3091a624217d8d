/*
 * Decides how a file is filtered and builds the object that does it. The file's opening bytes and
 * a text sample set the run's filter type, and createFilter turns that type into a filter.
 * Detection also leaves its dictionary choice and option bits in the shared transform state, which
 * orderKey reads, so it has to run before a key is taken.
 */
#include <cstdio>

#include "core/platform.h"
#include "filters/file_filter.h"
#include "filters/text_detection.h"
#include "filters/word_filter.h"
#include "wordtransform/dictionary_files.h"
#include "wordtransform/transformed_format.h"

namespace nuvok {

namespace {

// Sets filterType (and the detection results) from the file open as `f`,
// read from its start.
void detectFilterType(FilterState& filters, std::FILE* f) {
  TransformState& transform = filters.transform;
  WordDictionary& wordDictionary = transform.wordDictionary;
  int& filterType = filters.filterType;
  const int first = std::getc(f);
  const int second = std::getc(f);
  if (first == 'M' && second == 'Z') {
    filterType = 2;
  } else {
    wordDictionary.fragmentBase = 5;
    // detectText clears bits in place, so without this reset one file's result would carry over
    // into the next.
    transform.transformFlags = DefaultTransformFlags;
    if (wordDictionary.detectionWords.empty())
      discoverDictionaries(wordDictionary, DictionaryPattern, wordDictionary.directory());
    if (detectText(transform, f, DetectionChunkSize, DetectionChunkCount) > 0)
      filterType = (transform.transformFlags & PureText) ? 4 : 3;
  }
}

}  // namespace

FileFilter* createFilterFor(FilterState& filters, std::FILE* input, CodedByteSource* coder) {
  filters.filterType = 0;
  std::rewind(input);
  detectFilterType(filters, input);
  std::rewind(input);
  // The null name keeps createFilter from resetting the type just detected.
  return createFilter(filters, nullptr, coder);
}

FileFilter* createFilter(FilterState& filters, const char* name, CodedByteSource* coder) {
  TransformState& transform = filters.transform;
  int& filterType = filters.filterType;
  if (name) {
    filterType = 0;
    // Never waits on a FIFO put under the name since it was scanned.
    if (std::FILE* f = openRegularForReading(name)) {
      detectFilterType(filters, f);
      std::fclose(f);
    }
  }
  if (!coder) return nullptr;
  if (filterType == 3 || filterType == 4) {
    WordFilter* filter = new WordFilter(filters, coder);
    // The run's word filters share one decoder, so a new filter must not resume the stream of the
    // last one.
    transform.transformDecoder.decoderPhase = TransformDecoder::NotStarted;
    filters.currentWordFilter = filter;
    return filter;
  }
  return new PlainFilter(filters, coder);
}

int orderKey(const FilterState& filters) {
  const TransformState& transform = filters.transform;
  const int p = transform.wordDictionary.primaryDictionary;
  const int s = transform.wordDictionary.secondaryDictionary;
  // With type 0 and both indices at -1 the bracket is 524288, and times 2048 that is 2^30, which
  // fits an int.
  return (524271 - 16 * p - 128 * filters.filterType - s) * 2048 - transform.transformFlags;
}

}  // namespace nuvok
