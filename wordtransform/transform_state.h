#pragma once
// The word transform's process-wide state, all in one place: the single
// dictionary object, the encoder and decoder state, and the corruption flag
// of the stream being decoded. Only one encode or decode runs at a time.
#include "wordtransform/transform_decoder.h"
#include "wordtransform/transform_encoder.h"
#include "wordtransform/word_dictionary.h"

namespace nuvok {

extern WordDictionary wordDictionary;
extern TransformEncoder transformEncoder;
extern TransformDecoder transformDecoder;
// Set when the decoder meets a word code that names no stored entry; cleared
// when an encode or a decoder initialisation starts.
extern bool streamCorrupted;

}  // namespace nuvok
