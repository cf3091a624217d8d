/*
 * Loads one or two dictionary files into the tables that word coding works from: letter positions
 * per charset, the bytes free to serve as codes, and a hash table of words. loadDictionaries
 * drives it: it clears the old tables, reads the charset lines, settles the charset, builds the
 * code tables and then reads the word lists. Word bytes lie in one pool, located by an offset and
 * a length per entry, while the hash slots hold entry numbers. Those numbers follow loading order,
 * so a stream's reader needs the same files, order, charset and options as its writer.
 */
#include "wordtransform/word_dictionary.h"

#include <cstring>
#include <vector>

#include "wordtransform/dictionary_files.h"
#include "wordtransform/transformed_format.h"

namespace nuvok {

std::string WordDictionary::directory() const { return builtinOnly ? kBuiltinOnlyDirectory : dictionaryDirectory(); }

uint32_t wordHash(const uint8_t* letters, int count) {
  uint32_t h = 0;
  // Unsigned arithmetic wraps on long words, which is harmless in a hash. "ab" gives 97 * 23 + 98
  // = 2329 before the mask.
  for (int i = 0; i < count; ++i) h = h * 23u + letters[i];
  return h & WordTableMask;
}

long fileLength(std::FILE* file) {
  std::fseek(file, 0, SEEK_END);
  const long length = std::ftell(file);
  // Leaves the file at its start, where the callers begin reading lines.
  std::fseek(file, 0, SEEK_SET);
  return length;
}

namespace {

// Line 1: the "%d" number (discarded), then up to the first byte below 32;
// a CR takes one more byte.
void skipFirstLine(std::FILE* file, bool readNumber) {
  if (readNumber) {
    int discarded;
    if (std::fscanf(file, "%d", &discarded) != 1) discarded = 0;
  }
  int c;
  do c = std::getc(file);
  while (c != EOF && c >= 32);
  if (c == '\r') std::getc(file);
}

// The bytes of a file from its position to its end.
std::vector<uint8_t> readRest(std::FILE* file) {
  constexpr size_t kBlock = size_t{1} << 16;
  std::vector<uint8_t> bytes;
  size_t used = 0;
  for (;;) {
    bytes.resize(used + kBlock);
    const size_t got = std::fread(bytes.data() + used, 1, kBlock, file);
    used += got;
    // Only a short read ends the loop, so a rest of exactly 65536 bytes takes a second read that
    // returns 0.
    if (got < kBlock) break;
  }
  bytes.resize(used);
  return bytes;
}

}  // namespace

void WordDictionary::clearLetterTables() {
  std::memset(upperIndex, 0, sizeof upperIndex);
  std::memset(lowerIndex, 0, sizeof lowerIndex);
  std::memset(upperLetter, 0, sizeof upperLetter);
  std::memset(lowerLetter, 0, sizeof lowerLetter);
}

void WordDictionary::releaseWords() {
  // Assigning new vectors gives the memory back, which clear() would not. wordTable is kept, old
  // entry numbers included, until the next load zeroes it.
  entryOffset = std::vector<uint32_t>();
  entryLength = std::vector<uint8_t>();
  textPool = std::vector<uint8_t>();
  poolUsed = 0;
  nextIndex = 0;
  tableFilled = false;
}

bool WordDictionary::isSecondaryName(const std::string& name) {
  if (name.size() < static_cast<size_t>(SecondaryPrefixLength)) return false;
  for (int i = 0; i < SecondaryPrefixLength; ++i) {
    int c = static_cast<unsigned char>(name[i]);
    int p = static_cast<unsigned char>(SecondaryPrefix[i]);
    // ASCII case is ignored. "temp_ZNTW_dict1.dic" fails at index 14, where the secondary prefix
    // has an underscore.
    if (c >= 'A' && c <= 'Z') c += 32;
    if (p >= 'A' && p <= 'Z') p += 32;
    if (c != p) return false;
  }
  return true;
}

bool WordDictionary::isStoredEntry(int e) const {
  if (entryLength.empty()) return false;
  // nextIndex is the first unused entry: after three words it is 4 and entries 1..3 exist. A full
  // table leaves it on the last entry, which is in use, hence the tableFilled case below.
  if (e >= 1 && e < nextIndex) return true;
  return tableFilled && e == maxWordIndex;
}

int64_t WordDictionary::readLetterLine(std::FILE* file, int& count, int* indexTable, int* letterTable) {
  int64_t score = 0;
  int weight = 100;
  int c;
  while ((c = std::getc(file)) != EOF && c > 32) {
    // Positions beyond the tables' 255 are counted but not stored.
    if (count < 256) {
      letterTable[count] = c;
      indexTable[c] = count;
    }
    ++count;
    // Earlier letters weigh more: frequencies 10 and 5 for the first two letters add 100 * 10 + 99
    // * 5 = 1495.
    score += static_cast<int64_t>(weight) * byteFrequency[c];
    --weight;
  }
  if (c == '\r') std::getc(file);
  return score;
}

void WordDictionary::readCharsets(std::FILE* file, int64_t* scores, bool resetCounts) {
  for (int k = 0; k < CharsetCount; ++k) {
    // Positions start at 1 so that 0 in an index table can mean "not a letter". Without the reset,
    // a second dictionary's letters continue after those of the first.
    if (resetCounts) upperCount[k] = 1;
    scores[k] = readLetterLine(file, upperCount[k], upperIndex[k], upperLetter[k]);
    if (resetCounts) lowerCount[k] = 1;
    scores[k] += readLetterLine(file, lowerCount[k], lowerIndex[k], lowerLetter[k]);
  }
}

bool WordDictionary::checkCharsets(const std::string& path, std::FILE* file) {
  // Letters are paired by position, upper with lower and charset with charset, so the lines must
  // be equally long. On failure the file is closed here and the caller must not close it again; on
  // success it stays open.
  if (upperCount[0] != lowerCount[0]) {
    console_.error("nuvok: Bad the first charset in %s (the 2nd and the 3rd line length are different)\n", path.c_str());
    std::fclose(file);
    return false;
  }
  const int a = activeCharset;
  if (upperCount[a] != lowerCount[a] || lowerCount[a] != lowerCount[0]) {
    console_.error("nuvok: Bad the second charset in %s (the %dth and the %dth line length are different)\n", path.c_str(),
                2 * a + 2, 2 * a + 3);
    std::fclose(file);
    return false;
  }
  return true;
}

bool WordDictionary::buildCodeTables() {
  std::memset(codeCandidate, 0, sizeof codeCandidate);
  std::memset(escapeSet, 0, sizeof escapeSet);
  std::memset(codeBytes, 0, sizeof codeBytes);
  std::memset(codeByteIndex, 0, sizeof codeByteIndex);
  codeByteCount = 0;
  for (int b = 128; b < 256; ++b) codeCandidate[b] = 1;
  const bool useDictionary = transformFlags_ & UseDictionary;
  const int a = activeCharset;
  for (int b = 0; b < 256; ++b) {
    if (useDictionary) {
      if (lowerIndex[a][b] > 0) codeCandidate[b] = 0;
      // With CapitalMarkers words are written in lowercase, so uppercase letters above 127 may
      // serve as code bytes; they are then escaped as text.
      if (upperIndex[a][b] > 0 && !(transformFlags_ & CapitalMarkers)) codeCandidate[b] = 0;
    }
    escapeSet[b] = (useDictionary && codeCandidate[b]) || b == CapsEndByte || b == AllCapsByte ||
                   b == EscapeByte || b == CrLfByte || b == CapitalizeByte ||
                   (b == SpaceRemoverByte && (transformFlags_ & PunctuationSpacing));
  }
  if (!useDictionary) return true;
  for (int b = 0; b < 256; ++b) {
    if (!codeCandidate[b]) continue;
    // Code bytes are numbered in ascending order, so one letter shifts all those above it: if 233
    // is the only letter above 127, byte 234 gets 105 instead of 106. An index of 0 also stands
    // for bytes that are no code bytes; codeCandidate tells them apart.
    codeByteIndex[b] = codeByteCount;
    codeBytes[codeByteCount++] = b;
  }
  maxWordIndex = MaxWordIndex;
  // One element more than there are entries, because entry 0 is not used: 0 marks a free hash
  // slot.
  entryOffset.assign(static_cast<size_t>(maxWordIndex) + 1, 0);
  entryLength.assign(static_cast<size_t>(maxWordIndex) + 1, 0);
  return true;
}

bool WordDictionary::entryEquals(int e, const uint8_t* word, int n) const {
  return entryLength[e] == n && std::memcmp(entryText(e), word, static_cast<size_t>(n)) == 0;
}

// The word of n bytes at textPool[start] has been made the text of entry
// nextIndex; puts it into the first free slot of its probe sequence. False
// when it is a duplicate or its slots are taken.
bool WordDictionary::storeWord(uint32_t start, int n) {
  const uint8_t* word = textPool.data() + start;
  const uint32_t h = wordHash(word, n);
  // The steps depend on the word's length: n = 5 probes h, h + 185 and h + 6845, masked. A lookup
  // has to follow the same sequence to find the word.
  const uint32_t slots[3] = {h, (h + 37u * static_cast<uint32_t>(n)) & WordTableMask,
                             (h + 1369u * static_cast<uint32_t>(n)) & WordTableMask};
  for (int probe = 0; probe < 3; ++probe) {
    uint16_t& slot = wordTable[slots[probe]];
    if (slot == 0) {
      static_assert(MaxWordIndex <= 0xFFFF, "entry indices are kept in 16 bits");
      // Only this increment claims the entry. After a refusal the next word reuses the same number
      // and the same pool space.
      slot = static_cast<uint16_t>(nextIndex++);
      return true;
    }
    // The third slot is not compared: taken means skipped.
    if (probe == 2 || entryEquals(slot, word, n)) return false;
  }
  return false;
}

void WordDictionary::readWordList(std::FILE* file) {
  // The list is read whole, then parsed: a library call per byte cost more
  // than all the rest of the work.
  const std::vector<uint8_t> list = readRest(file);
  const uint8_t* const bytes = list.data();
  const size_t end = list.size();
  size_t at = 0;
  const auto next = [&]() -> int { return at < end ? bytes[at++] : EOF; };
  const bool mapLetters = activeCharset == 5;
  for (;;) {
    const uint32_t start = poolUsed;
    // The pool's start and size in locals: the byte stores below could
    // otherwise stand for any object, and they would be read again after each.
    uint8_t* pool = textPool.data();
    size_t poolSize = textPool.size();
    int n = 0;
    int c;
    while ((c = next()) != EOF && c > 32) {
      // For charset 5 the words are converted while loading, through the letter's position in
      // charset 0, so they are stored as they appear in the text.
      if (mapLetters && lowerIndex[0][c] > 0) c = lowerLetter[5][lowerIndex[0][c]];
      // Room for this byte and for the zero that ends the word; after growing, the local pointer
      // must be fetched again.
      if (start + n + 2 > poolSize) {
        textPool.resize(poolSize * 2 + 64);
        pool = textPool.data();
        poolSize = textPool.size();
      }
      pool[start + n] = static_cast<uint8_t>(c);
      ++n;
    }
    if (c == EOF) return;  // a word cut by the end of the file is not stored
    if (c == '\r') next();
    // A word whose length does not fit entryLength is skipped.
    if (n <= 255) {
      pool[start + n] = 0;
      entryOffset[nextIndex] = start;
      entryLength[nextIndex] = static_cast<uint8_t>(n);
      // A stored word takes n + 1 pool bytes: five letters at offset 0 put the next word at 6.
      if (storeWord(start, n)) poolUsed = start + static_cast<uint32_t>(n) + 1;
    }
    if (nextIndex > maxWordIndex) {
      // Steps back to the last valid index, so that later writes through nextIndex stay inside the
      // entry arrays.
      --nextIndex;
      tableFilled = true;
      return;
    }
    if (at == end) return;
  }
}

bool WordDictionary::loadDictionaries(const std::string* primaryPath, const std::string* secondaryPath,
                                      bool chooseCharset) {
  releaseWords();
  // Cleared by memset (a fill element by element of the 2^21 slots costs
  // millions of instructions at every start).
  if (wordTable.empty())
    wordTable = std::vector<uint16_t>(static_cast<size_t>(1) << WordTableBits);
  else
    std::memset(wordTable.data(), 0, wordTable.size() * sizeof(uint16_t));
  clearLetterTables();

  if (!primaryPath) {
    if (!secondaryPath) return buildCodeTables();
    // A lone secondary dictionary takes the primary's place, so the code below can rely on a
    // primary.
    primaryPath = secondaryPath;
    secondaryPath = nullptr;
  }
  if (!(transformFlags_ & UseDictionary)) return buildCodeTables();

  std::FILE* primary = openDictionaryPath(*primaryPath);
  if (!primary) {
    console_.error("nuvok: Can't open dictionary %s\n", primaryPath->c_str());
    return false;
  }
  const long primarySize = fileLength(primary);
  skipFirstLine(primary, true);
  int64_t scores[CharsetCount];
  readCharsets(primary, scores, true);
  // Otherwise the activeCharset set by the caller is kept.
  if (chooseCharset) {
    activeCharset = 0;
    int64_t best = scores[0];
    for (int k = 1; k <= 4; ++k) {
      // A tie keeps the lower number: scores of 0, 300, 300, 0, 0 choose charset 1. Charset 5 is
      // taken only when the other five score 0 and its lowercase line has letters.
      if (scores[k] > best) {
        best = scores[k];
        activeCharset = k;
      }
    }
    if (best == 0 && lowerCount[5] > 1) activeCharset = 5;
  }
  if (!checkCharsets(*primaryPath, primary)) return false;

  textPool.assign(static_cast<size_t>(primarySize > 0 ? primarySize : 0) * 2 + 64, 0);
  poolUsed = 0;
  nextIndex = 1;

  if (secondaryPath) {
    std::FILE* secondary = openDictionaryPath(*secondaryPath);
    if (!secondary) {
      console_.error("nuvok: Can't open dictionary %s\n", secondaryPath->c_str());
      std::fclose(primary);
      return false;
    }
    const long secondarySize = fileLength(secondary);
    // Room for both lists up front, which saves regrowing the pool while words are read.
    textPool.resize(textPool.size() + static_cast<size_t>(secondarySize > 0 ? secondarySize : 0));
    skipFirstLine(secondary, false);
    readCharsets(secondary, scores, false);
    if (!checkCharsets(*secondaryPath, secondary)) {
      std::fclose(primary);
      return false;
    }
    // Must follow both dictionaries' charset lines, since their letters cannot be code bytes, and
    // precede the word lists, since it allocates the entry arrays.
    buildCodeTables();
    // Read before the primary list, so these words get the lowest entries and with them the
    // shortest codes; entries 1..80 take one byte. A word found again in the primary list is
    // skipped.
    readWordList(secondary);
    std::fclose(secondary);
  } else {
    buildCodeTables();
  }
  // The primary file still stands just after its charset lines, where its words begin.
  readWordList(primary);
  std::fclose(primary);
  // The stored words are already in charset 5, so no letter mapping may apply from here on. The
  // tables were needed until now, by the code tables and the word lists.
  if (activeCharset == 5) clearLetterTables();
  return true;
}

}  // namespace nuvok
