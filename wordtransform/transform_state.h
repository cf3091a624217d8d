#pragma once
// The word transform's state of one run, all in one place: the run's single
// dictionary object, the encoder and decoder state, the option bits of the
// file being transformed and the corruption flag of the stream being
// decoded. Only one encode or decode runs at a time in one state.
#include "core/console.h"
#include "wordtransform/transform_decoder.h"
#include "wordtransform/transform_encoder.h"
#include "wordtransform/word_dictionary.h"

namespace nuvok {

struct TransformState {
  TransformState() = default;
  TransformState(const TransformState&) = delete;
  TransformState& operator=(const TransformState&) = delete;

  // Option bits (the TransformOption values): set by text detection before
  // a file is encoded, and from a stream's header when it is decoded.
  int transformFlags = 0;
  // Set when the decoder meets a word code that names no stored entry;
  // cleared when an encode or a decoder initialisation starts.
  bool streamCorrupted = false;
  // Where the transform's and the filters' notes go.
  Console console;
  WordDictionary wordDictionary{transformFlags, console};
  TransformEncoder transformEncoder{*this};
  TransformDecoder transformDecoder{*this};
};

}  // namespace nuvok
