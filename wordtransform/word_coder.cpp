/*
 * Turns a finished word into output bytes by looking it up in the loaded dictionary, first whole,
 * then by its longest prefix, then by its longest suffix, and falls back to plain letters.
 * flushWord drives this: it lowercases the buffer as the capital state asks, picks one form and
 * writes any marker ahead of it. The lookups depend on the tables that loadDictionaries fills, and
 * a found entry is written as a code only after codeFits has accepted it.
 */
#include "wordtransform/word_coder.h"

#include <cstring>

#include "wordtransform/transformed_format.h"

namespace nuvok {

namespace {

// Code-byte positions of code number b, first byte first; returns how many.
int codePositions(int b, int* positions) {
  if (b < OneByteCodes) {
    positions[0] = b;
    return 1;
  }
  // Two-byte codes lead with positions 80..127: code number 80 gives 80, 0 and code number 3919
  // gives 127, 79.
  if (b < TwoByteCodeEnd) {
    positions[0] = OneByteCodes + (b - OneByteCodes) / OneByteCodes;
    positions[1] = (b - OneByteCodes) % OneByteCodes;
    return 2;
  }
  // Leads 112..127 also start two-byte codes; the second position tells them apart, 80..111 here
  // and 0..79 there. Code number 4000 has t = 80 and gives 112, 81, 0.
  const int t = b - TwoByteCodeEnd;
  positions[0] = ThreeByteLeadStart + t / CodesPerThreeByteLead;
  positions[1] = OneByteCodes + (t % CodesPerThreeByteLead) / OneByteCodes;
  positions[2] = (t % CodesPerThreeByteLead) % OneByteCodes;
  return 3;
}

}  // namespace

int WordCoder::findWord(const uint8_t* letters, int count, uint32_t hash) const {
  if (dict_.entryLength.empty() || dict_.wordTable.empty()) return -1;
  const uint32_t n = static_cast<uint32_t>(count);
  const uint32_t slots[3] = {hash & WordTableMask, (hash + 37u * n) & WordTableMask, (hash + 1369u * n) & WordTableMask};
  for (uint32_t slot : slots) {
    const int w = dict_.wordTable[slot];
    // storeWord takes the first free slot of the same sequence, so an empty slot means that the
    // word is in no later one.
    if (w == 0) return -1;
    if (dict_.entryLength[w] == count && std::memcmp(dict_.entryText(w), letters, n) == 0)
      return w > dict_.maxWordIndex ? -1 : w;
  }
  return -1;
}

int WordCoder::findLongestPrefix(const uint8_t* letters, int count) const {
  const int shortest = dict_.fragmentBase + 2;
  if (count < dict_.fragmentBase + 3) return -1;
  uint32_t h = 0;
  // With fragmentBase 5 this hashes 6 letters, and the loop below adds one letter per length. A
  // 10-letter word tries 7, 8 and 9.
  for (int k = 0; k < shortest - 1; ++k) h = h * 23u + letters[k];
  int found = -1;
  for (int k = shortest; k <= count - 1; ++k) {
    h = h * 23u + letters[k - 1];
    const int w = findWord(letters, k, h & WordTableMask);
    if (w >= 0) found = w;
  }
  return found;
}

int WordCoder::findLongestSuffix(const uint8_t* letters, int count) const {
  for (int k = count - 1; k >= dict_.fragmentBase + 1; --k) {
    const uint8_t* suffix = letters + (count - k);
    // Each suffix starts at another letter, so its hash is computed afresh. Lengths fall, so the
    // first hit is the longest.
    const int w = findWord(suffix, k, wordHash(suffix, k));
    if (w >= 0) return w;
  }
  return -1;
}

void WordCoder::toLowerWord(uint8_t* letters, int count) const {
  for (int i = 0; i < count; ++i) {
    const int b = letters[i];
    if (b >= 'A' && b <= 'Z')
      letters[i] = static_cast<uint8_t>(b + 32);
    else if (dict_.upperIndex[0][b] > 0)
      letters[i] = static_cast<uint8_t>(dict_.lowerLetter[0][dict_.upperIndex[0][b]]);
  }
}

void WordCoder::writeLiteral(const uint8_t* letters, int count) {
  for (int i = 0; i < count; ++i) std::putc(dict_.toActiveCharset(letters[i]), out_);
}

bool WordCoder::codeFits(int w) const {
  int positions[3];
  const int count = codePositions(w - 1, positions);
  // With 126 code bytes, entry 3761 (code number 3760) needs position 126 and does not fit.
  for (int i = 0; i < count; ++i)
    if (positions[i] >= dict_.codeByteCount) return false;
  return true;
}

void WordCoder::writeWordCode(int w) {
  int positions[3];
  const int count = codePositions(w - 1, positions);
  // codeBytes holds 0 past its last code byte, so codeFits must have been true for w.
  for (int i = 0; i < count; ++i) std::putc(dict_.codeBytes[positions[i]], out_);
}

void WordCoder::flushWord(uint8_t* buffer, int n, CapState cap) {
  if (n == 0) return;
  int marker = -1;
  // Lowercasing comes before the lookups below. Without CapitalMarkers the word is looked up with
  // its capitals.
  if (cap != CapLower && (dict_.transformFlags() & CapitalMarkers)) {
    if (cap == CapInitial) {
      marker = CapitalizeByte;
      toLowerWord(buffer, 1);
    } else {
      marker = AllCapsByte;
      toLowerWord(buffer, n);
    }
  }
  const auto writeMarker = [&] {
    if (marker >= 0) std::putc(marker, out_);
  };
  // A charset with letters among 128..255 leaves fewer than 128 code bytes;
  // a word whose code would need a missing one is written literally.
  const auto writeLiterally = [&] {
    writeMarker();
    writeLiteral(buffer, n);
  };

  if (const int w = findWord(buffer, n, wordHash(buffer, n)); w >= 0) {
    if (!codeFits(w)) return writeLiterally();
    writeMarker();
    writeWordCode(w);
    return;
  }
  if (dict_.transformFlags() & WordFragments) {
    // A prefix hit wins even where a suffix would cover more letters.
    if (const int w = findLongestPrefix(buffer, n); w >= 0) {
      if (!codeFits(w)) return writeLiterally();
      const int k = dict_.entryLength[w];
      writeMarker();
      writeWordCode(w);
      writeLiteral(buffer + k, n - k);
      return;
    }
    if (const int w = findLongestSuffix(buffer, n); w >= 0) {
      if (!codeFits(w)) return writeLiterally();
      const int k = dict_.entryLength[w];
      writeMarker();
      writeLiteral(buffer, n - k);
      writeWordCode(w);
      return;
    }
  }
  writeLiterally();
}

}  // namespace nuvok
