#pragma once
// Writes one completed word into the transformed stream: a dictionary code,
// a dictionary prefix or suffix plus literal letters, or the letters
// themselves, after its capital marker.
#include <cstdint>
#include <cstdio>

#include "wordtransform/word_dictionary.h"

namespace nuvok {

enum CapState : int { CapLower = 0, CapInitial = 1, CapAll = 2 };

class WordCoder {
 public:
  WordCoder(const WordDictionary& dictionary, std::FILE* output) : dict_(dictionary), out_(output) {}

  // Writes the word of n letters (charset 0) with the marker for `cap`.
  // May lowercase the buffer in place.
  void flushWord(uint8_t* buffer, int n, CapState cap);

  // Exact lookup by the three-slot probe sequence; the entry index or -1.
  int findWord(const uint8_t* letters, int count, uint32_t hash) const;
  // Longest dictionary prefix (fragmentBase + 2 .. n - 1 letters), or -1.
  int findLongestPrefix(const uint8_t* letters, int count) const;
  // Longest dictionary suffix (n - 1 down to fragmentBase + 1 letters), or -1.
  int findLongestSuffix(const uint8_t* letters, int count) const;
  void toLowerWord(uint8_t* letters, int count) const;
  // Writes letters converted back to the file's charset.
  void writeLiteral(const uint8_t* letters, int count);
  // Writes the one- to three-byte code of entry w.
  void writeWordCode(int w);
  // True when every code-byte position that entry w's code needs exists.
  bool codeFits(int w) const;

 private:
  const WordDictionary& dict_;
  std::FILE* out_;
};

}  // namespace nuvok
