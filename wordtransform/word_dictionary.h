#pragma once
// The dictionary state shared by text detection, the transform encoder and
// the transform decoder: the charsets (letter tables), the loaded words with
// their hash table, the code-byte and escape tables, and the discovery and
// detection results. One instance exists per run (in its TransformState);
// every load starts by clearing the word and letter tables.
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/console.h"

namespace nuvok {

constexpr int CharsetCount = 6;
constexpr int WordTableBits = 21;
constexpr uint32_t WordTableMask = (1u << WordTableBits) - 1;
constexpr int MaxDictionaries = 255;

// Hash of a letter string: h = h * 23 + b over unsigned 32 bits, low 21 bits.
uint32_t wordHash(const uint8_t* letters, int count);

// Size of a stream: seeks to its end, tells, and seeks back to its start.
long fileLength(std::FILE* file);

struct WordDictionary {
  // `transformFlags`: the option bits of the run's transform, which the code
  // tables follow.
  WordDictionary(const int& transformFlags, const Console& console) : transformFlags_(transformFlags), console_(console) {}
  WordDictionary(const WordDictionary&) = delete;
  WordDictionary& operator=(const WordDictionary&) = delete;
  int transformFlags() const { return transformFlags_; }

  // --- charsets -----------------------------------------------------------
  int activeCharset = 0;  // charset of the text being transformed, 0..5
  // Position (1-based) of a byte in the uppercase / lowercase line of each
  // charset, 0 for other bytes; and the byte at each position.
  int upperIndex[CharsetCount][256] = {};
  int lowerIndex[CharsetCount][256] = {};
  int upperLetter[CharsetCount][256] = {};

  // A letter of charset 0 spelled in the active charset (by its position in
  // the lower- or uppercase line); any other byte as it is.
  int toActiveCharset(int b) const {
    if (activeCharset == 0) return b;
    if (const int p = lowerIndex[0][b]; p > 0) return lowerLetter[activeCharset][p];
    if (const int q = upperIndex[0][b]; q > 0) return upperLetter[activeCharset][q];
    return b;
  }
  int lowerLetter[CharsetCount][256] = {};
  // 1 + the number of letters read into each line (the next free position).
  int upperCount[CharsetCount] = {};
  int lowerCount[CharsetCount] = {};
  // Byte counts of the last detection sample; weights the charset choice.
  int byteFrequency[256] = {};

  // --- words --------------------------------------------------------------
  // 2^21 slots of entry indices, 0 = empty; indices never exceed
  // MaxWordIndex, so 16 bits hold them (4 MiB instead of 8).
  std::vector<uint16_t> wordTable;
  std::vector<uint32_t> entryOffset;     // entry text: offset into textPool (NUL-terminated)
  std::vector<uint8_t> entryLength;      // entry text length in bytes
  std::vector<uint8_t> textPool;
  uint32_t poolUsed = 0;
  int nextIndex = 0;         // index the next stored word receives
  bool tableFilled = false;  // the cap was reached: entry maxWordIndex is stored
  int maxWordIndex = 0;      // largest index a lookup may return
  int fragmentBase = 5;      // shortest fragments: prefix fragmentBase + 2, suffix fragmentBase + 1

  // --- code space ---------------------------------------------------------
  int codeCandidate[256] = {};  // 1 for bytes that serve as word-code bytes
  int codeBytes[256] = {};      // code bytes ascending; 0 past the last
  int codeByteIndex[256] = {};  // position of each code byte in codeBytes
  int codeByteCount = 0;
  int escapeSet[256] = {};      // 1 for bytes written as 12 + byte when they stand for themselves

  // --- discovery and detection --------------------------------------------
  std::vector<std::string> dictionaryNames;  // lower-cased, in listing order
  // Only the built-in dictionary is used: no file is looked for.
  bool builtinOnly = false;
  // The directory dictionaries are listed in and their names joined to.
  std::string directory() const;
  int dictionaryCount = 0;
  std::multimap<std::string, int> detectionWords;  // word -> tag (tag / 1500 = dictionary index)
  uint8_t detectionLetters[256] = {};              // 1 for lowercase letters of any discovered charset
  int dictionaryHits[MaxDictionaries] = {};
  int matchedWords = 0;
  // Chosen by detection, -1 for none; 0 before the first detection (the
  // order key reads them for files that are not detected).
  int primaryDictionary = 0;
  int secondaryDictionary = 0;
  int previousSecondary = -1;
  int primarySuffixLength = 0;
  int secondarySuffixLength = 0;

  // Loads the primary and the secondary dictionary (either may be null) and
  // builds the code tables. With `chooseCharset` the active charset is picked
  // from byteFrequency; otherwise it is the one already set. Prints the
  // loader's messages and returns false when a file cannot be opened or its
  // charsets are inconsistent.
  bool loadDictionaries(const std::string* primaryPath, const std::string* secondaryPath, bool chooseCharset);
  // Reads one line by the line rule into the tables, starting at position
  // `count`; returns its score against byteFrequency.
  int64_t readLetterLine(std::FILE* file, int& count, int* indexTable, int* letterTable);
  // Reads word lines until the end of the file or until the table is full.
  void readWordList(std::FILE* file);
  // Computes codeCandidate, escapeSet, codeBytes, codeByteIndex from the
  // active charset and the option bits; with UseDictionary allocates the entries.
  bool buildCodeTables();
  void releaseWords();
  void clearLetterTables();

  // True when e names a stored entry (1 .. nextIndex - 1, or the last entry
  // once the table has filled).
  bool isStoredEntry(int e) const;
  const uint8_t* entryText(int e) const { return textPool.data() + entryOffset[e]; }

  // True when a secondary dictionary name: the first 17 bytes are
  // "temp_ZNTW_dict_sh", ASCII case ignored.
  static bool isSecondaryName(const std::string& name);

 private:
  const int& transformFlags_;
  const Console& console_;
  void readCharsets(std::FILE* file, int64_t* scores, bool resetCounts);
  bool checkCharsets(const std::string& path, std::FILE* file);
  bool storeWord(uint32_t start, int n);
  bool entryEquals(int e, const uint8_t* word, int n) const;
};

}  // namespace nuvok
