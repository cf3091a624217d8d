/*
 * Defines the namespace-level dictionary, encoder, decoder and corruption flag, initially false.
 */
#include "wordtransform/transform_state.h"

namespace nuvok {

WordDictionary wordDictionary;
TransformEncoder transformEncoder;
TransformDecoder transformDecoder;
bool streamCorrupted = false;

}  // namespace nuvok
