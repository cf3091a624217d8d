#pragma once
// The dictionary file the program carries inside it (data/dictionary.dic,
// embedded at build time). It is written to "./temp_ZNTW_dict1.dic" at every
// start and stands in for that file beside the program when none is there.
#include <cstddef>

namespace nuvok {
extern const unsigned char builtinDictionary[];  // the file's bytes, in reading order
extern const size_t builtinDictionarySize;       // number of bytes
}  // namespace nuvok
