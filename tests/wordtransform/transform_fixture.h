#pragma once
// Shared set-up for the word-transform tests: dictionaries in a scratch
// directory that stands in for the program directory, in-memory streams, and
// encoding or decoding a byte string through the word filter.
#include <cstdio>
#include <string>
#include <vector>

#include "filters/file_filter.h"
#include "filters/text_detection.h"
#include "filters/word_filter.h"
#include "archive/bit_coder.h"
#include "archive/coding_context.h"
#include "tests/support/test_support.h"
#include "wordtransform/dictionary_files.h"
#include "wordtransform/transform_state.h"
#include "wordtransform/transformed_format.h"

namespace nuvok::test {

// The run the text tests share (one per test process, like the run of the
// program), and short names for the parts of it they look at.
inline CodingContext context;
inline ByteState& byteState = context.engine.byteState;
inline FilterState& filterState = context.filters;
inline WordDictionary& wordDictionary = context.transform.wordDictionary;
inline int& transformFlags = context.transform.transformFlags;
inline bool& streamCorrupted = context.transform.streamCorrupted;
inline TransformDecoder& transformDecoder = context.transform.transformDecoder;
inline int& filterType = context.filters.filterType;
inline WordFilter*& currentWordFilter = context.filters.currentWordFilter;

// A level-0 coder (bytes passed through) of the shared run on `archive`.
inline BitCoder storingCoderOn(int mode, std::FILE* archive) { return BitCoder(context.engine, nullptr, mode, archive); }

// The factory, detection and discovery on the shared run.
inline FileFilter* createFilter(const char* name, CodedByteSource* coder) {
  return nuvok::createFilter(filterState, name, coder);
}
inline int orderKey() { return nuvok::orderKey(filterState); }
inline int detectText(std::FILE* file, int chunkSize, int chunkCount) {
  return nuvok::detectText(context.transform, file, chunkSize, chunkCount);
}
inline void discoverDictionaries(const std::string& pattern, const std::string& directory) {
  nuvok::discoverDictionaries(wordDictionary, pattern, directory);
}

// A dictionary file: line 1, the six charsets (12 lines, missing ones
// empty), then one word per line.
inline std::string dictionaryText(const std::vector<std::string>& words,
                                  const std::vector<std::string>& charsetLines = {}) {
  std::string text = "00000\n";
  for (size_t i = 0; i < 12; ++i) text += (i < charsetLines.size() ? charsetLines[i] : std::string()) + "\n";
  for (const std::string& w : words) text += w + "\n";
  return text;
}

// A temporary stream holding `bytes`, positioned at its start.
inline std::FILE* streamOf(const std::string& bytes) {
  std::FILE* f = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

inline std::string contentsUpTo(std::FILE* f, long end) {
  std::string bytes(static_cast<size_t>(end), '\0');
  std::fseek(f, 0, SEEK_SET);
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
  bytes.resize(got);
  return bytes;
}

// Makes a scratch directory the program directory for the test's lifetime.
class DictionaryDir {
 public:
  DictionaryDir() : moduleDir_(dir_.path() + "/") { overrideModuleDirectory(&moduleDir_); }
  ~DictionaryDir() { overrideModuleDirectory(nullptr); }
  void add(const std::string& name, const std::string& content) const { writeFile(dir_.file(name), content); }
  std::string path(const std::string& name) const { return dictionaryPath(name); }
  const ScratchDir& dir() const { return dir_; }

 private:
  ScratchDir dir_;
  std::string moduleDir_;
};

// Encoder set-up without detection: the primary dictionary "temp_ZNTW_dict1.dic"
// (when `withPrimary`) and the given flags.
inline void chooseStandardDictionary(int flags, bool withPrimary = true) {
  WordDictionary& d = wordDictionary;
  d.dictionaryNames = {"temp_zntw_dict1.dic"};
  d.dictionaryCount = 1;
  d.primaryDictionary = withPrimary ? 0 : -1;
  d.secondaryDictionary = -1;
  d.primarySuffixLength = withPrimary ? 1 : 0;
  d.secondarySuffixLength = 0;
  d.fragmentBase = 5;
  transformFlags = flags;
}

// The transformed stream of `text`, as the word filter's encode writes it.
inline std::string encodeText(const std::string& text) {
  std::FILE* input = streamOf(text);
  WordFilter filter(filterState, nullptr);
  filter.transformed = std::tmpfile();
  filter.encode(input, static_cast<int>(text.size()));
  const long end = std::ftell(filter.transformed);
  std::string stream = contentsUpTo(filter.transformed, end);
  std::fclose(filter.transformed);
  std::fclose(input);
  return stream;
}

struct Decoded {
  std::string bytes;  // the bytes returned before the first -1 (at most `limit`)
  int consumed = 0;   // transformed bytes the filter took
  const char* failure = nullptr;
};

// Decodes a stream as the compression-time verification does, from a
// temporary file; stops at the first -1 or after `limit` bytes.
inline Decoded decodeStream(const std::string& stream, size_t limit = 1u << 24) {
  WordFilter filter(filterState, nullptr);
  std::FILE* file = streamOf(stream);
  filter.transformed = file;
  transformDecoder.decoderPhase = TransformDecoder::NotStarted;
  currentWordFilter = &filter;
  Decoded out;
  for (size_t i = 0; i < limit; ++i) {
    const int c = filter.decode();
    if (c < 0) break;
    out.bytes.push_back(static_cast<char>(c));
  }
  out.consumed = filter.consumed;
  out.failure = filter.failure();
  std::fclose(file);
  return out;
}

// A stream built by hand: length field filled in, option bytes A and B, the
// dictionary fields when A holds the UseDictionary bit (charset 0, no
// secondary, primary tail "1"), the body and a zero trailer.
inline std::string handStream(int a, int b, const std::string& body, const std::string& primaryTail = "1") {
  std::string s(4, '\0');
  s.push_back(static_cast<char>(a));
  s.push_back(static_cast<char>(b));
  if (a & HeaderUseDictionary) {
    s.push_back('\0');
    s.push_back('\0');
    s.push_back(static_cast<char>(primaryTail.size()));
    s += primaryTail;
  }
  s += body;
  s += std::string(4, '\0');
  const size_t e = s.size();
  s[0] = static_cast<char>(e >> 24);
  s[1] = static_cast<char>(e >> 16);
  s[2] = static_cast<char>(e >> 8);
  s[3] = static_cast<char>(e);
  return s;
}

// Option bytes of the streams this system writes: UseDictionary, PureText
// and the fixed low bits in A; CapitalMarkers in B.
constexpr int StandardA = HeaderUseDictionary | HeaderPureText | HeaderFixedLowBits;
constexpr int StandardB = HeaderCapitalMarkers;

// Code byte of entry e (1..80) when all of 128..255 are code bytes.
inline char oneByteCode(int e) { return static_cast<char>(128 + e - 1); }

}  // namespace nuvok::test
