#pragma once
// Dictionary discovery and text detection: which dictionaries beside the
// program suit a file, and which word-transform options it gets. Results
// live in the run's dictionary and the transform's option bits.
#include <cstdio>
#include <string>

#include "wordtransform/transform_state.h"

namespace nuvok {

// Samples per detection: chunks of this many bytes, at most this many chunks.
constexpr int DetectionChunkSize = 10240;
constexpr int DetectionChunkCount = 5;

// Lists the dictionary files of `directory` matching `pattern` and builds
// the table of the first 250 words of each (with their spellings in
// charsets 1 to 4) that detection counts hits against.
void discoverDictionaries(WordDictionary& d, const std::string& pattern, const std::string& directory);

// Samples the open file in up to `chunkCount` chunks of `chunkSize` bytes,
// chooses the primary and secondary dictionary and decides the option bits
// (transform.transformFlags), which it returns (always holding PureText and
// UseDictionary). Leaves the file at its start.
int detectText(TransformState& transform, std::FILE* file, int chunkSize, int chunkCount);

}  // namespace nuvok
