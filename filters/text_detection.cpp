/*
 * Builds a table of sample words from the dictionary files, then measures a file against it to
 * pick dictionaries and option bits. A dictionary's index ties the parts together: it places the
 * name, the range of word tags and the hit counter, so a matched word's tag leads straight back to
 * its dictionary. Discovery must come first, since detection uses its letter marks, words and
 * names. Detection also remembers the secondary dictionary chosen last, so the order of files can
 * affect the result.
 */
#include "filters/text_detection.h"

#include <cstring>

#include "wordtransform/dictionary_files.h"
#include "wordtransform/transformed_format.h"

// Every stream here is read and written by the one thread that runs the
// archive; the process has others (table set-up, the second coding thread),
// so the locking forms would take a lock at every byte.

namespace nuvok {

namespace {

// Tags of dictionary k run from 1500 k; each file adds at most 250 words and
// 249 x 4 variants.
constexpr int TagsPerDictionary = 1500;
// That makes at most 250 + 249 x 4 = 1246 tags, so a file stays inside its 1500.
constexpr int DetectionWordsPerFile = 250;
constexpr int MaxSampledWord = 1023;

bool isAsciiLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Consumes a line up to its first byte below 32; a CR takes one more byte.
void skipDiscoveryLine(std::FILE* file) {
  int c;
  do c = getc_unlocked(file);
  while (c != EOF && c >= 32);
  if (c == '\r') getc_unlocked(file);
}

// Letters are numbered from 1 in each charset, so index 0 means no letter and lowerCount ends one
// above the number of letters.
void readDiscoveryCharsets(std::FILE* file, WordDictionary& d) {
  skipDiscoveryLine(file);
  for (int k = 0; k < CharsetCount; ++k) {
    skipDiscoveryLine(file);
    int p = 1;
    int c;
    while ((c = getc_unlocked(file)) != EOF && c > 32) {
      if (p < 256) {
        d.lowerLetter[k][p] = c;
        d.lowerIndex[k][c] = p;
      }
      d.detectionLetters[c] = 1;
      ++p;
    }
    d.lowerCount[k] = p;
    if (c == '\r') getc_unlocked(file);
  }
}

// w counts words while t hands out tags, which variants use up too. Since w starts at a multiple
// of 1500, the remainder test stops after 250 words of this file.
void readDiscoveryWords(std::FILE* file, WordDictionary& d, int& w) {
  int t = w;
  std::string word;
  for (;;) {
    word.clear();
    int c;
    while ((c = getc_unlocked(file)) != EOF && c >= 32) word.push_back(static_cast<char>(c));
    if (c == EOF) return;
    if (c == '\r') getc_unlocked(file);
    d.detectionWords.emplace(word, t++);
    ++w;
    if (w % DetectionWordsPerFile == 0) return;
    bool hasLetter = false;
    for (unsigned char b : word) hasLetter |= d.lowerIndex[0][b] > 0;
    // Without charset-0 letters each variant would equal the word itself.
    if (!hasLetter) continue;
    for (int k = 1; k <= 4; ++k) {
      if (d.lowerCount[k] <= 1) continue;
      std::string variant = word;
      // Letter i of charset 0 becomes letter i of charset k; other bytes stay.
      for (char& b : variant) {
        const int i = d.lowerIndex[0][static_cast<unsigned char>(b)];
        if (i > 0) b = static_cast<char>(d.lowerLetter[k][i]);
      }
      d.detectionWords.emplace(variant, t++);
    }
  }
}

void lookUpSampledWord(const std::string& word, WordDictionary& d) {
  const auto [first, last] = d.detectionWords.equal_range(word);
  for (auto it = first; it != last; ++it) {
    // Tag 3100 belongs to dictionary 2, as 3100 / 1500 = 2.
    ++d.dictionaryHits[it->second / TagsPerDictionary];
    ++d.matchedWords;
  }
}

// Lower-cases a letter by the charset-0 tables.
int lowerLetter0(const WordDictionary& d, int c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (d.upperIndex[0][c] > 0) return d.lowerLetter[0][d.upperIndex[0][c]];
  return c;
}

}  // namespace

void discoverDictionaries(WordDictionary& d, const std::string& pattern, const std::string& directory) {
  std::memset(d.detectionLetters, 0, sizeof d.detectionLetters);
  d.detectionWords.clear();
  d.matchedWords = 0;
  d.dictionaryCount = 0;
  d.dictionaryNames.clear();
  for (const ListedFile& entry : listDirectory(directory, pattern)) {
    if (d.dictionaryCount == MaxDictionaries) break;
    std::FILE* file = openListedFile(directory, entry);
    // A file that cannot be opened takes no index, so names, tags and counters stay aligned.
    if (!file) continue;
    std::string name = entry.name;
    for (char& ch : name) ch = static_cast<char>(lowerLetter0(d, static_cast<unsigned char>(ch)));
    d.dictionaryNames.push_back(name);
    // These tables describe one file's charsets and start empty for each, while detectionLetters
    // gathers the letters of all files.
    std::memset(d.lowerIndex, 0, sizeof d.lowerIndex);
    std::memset(d.lowerLetter, 0, sizeof d.lowerLetter);
    readDiscoveryCharsets(file, d);
    // Each file's tags start at 1500 x its index, whatever earlier files held.
    int w = TagsPerDictionary * d.dictionaryCount;
    readDiscoveryWords(file, d, w);
    ++d.dictionaryCount;
    std::fclose(file);
  }
}

int detectText(TransformState& transform, std::FILE* file, int chunkSize, int chunkCount) {
  WordDictionary& d = transform.wordDictionary;
  int& transformFlags = transform.transformFlags;
  std::memset(d.dictionaryHits, 0, sizeof d.dictionaryHits);
  std::memset(d.byteFrequency, 0, sizeof d.byteFrequency);
  int lastPosition[256] = {};
  int distanceCount[1024] = {};
  d.matchedWords = 0;
  int controlCount = 0, bracketCount = 0, afterLetterCount = 0, afterOtherCount = 0;
  int bestDistance = 0, previous = 0;
  bool highSeen = false;
  int factor = 1;

  const long length = fileLength(file);
  int a = chunkSize, n = chunkCount;
  // With 5 chunks of 10240, a 30000-byte file is read as one chunk, while a 100000-byte file gets
  // chunks at 0, 20000, 40000, 60000 and 80000.
  if (static_cast<long>(a) * n > length) {
    a = static_cast<int>(length);
    n = 1;
  }
  if (a > 0 && n > 0) {
    const long stride = length / n;
    std::string word;
    for (int k = 0; k < n; ++k) {
      std::fseek(file, stride * k, SEEK_SET);
      int c = getc_unlocked(file);
      int pos = static_cast<int>(stride * k) + 1;
      // A word still open when the previous chunk ended is dropped, as it may be cut short.
      word.clear();
      for (int step = 0; step < a && c != EOF; ++step) {
        if (c > 127) {
          highSeen = true;
          if (transformFlags & Utf8Fold) {
            // Folds a two-byte sequence into one value: C3 A9 gives 64 + 169 = 233. Any other high
            // byte turns folding off for the rest of the file.
            if (c == 0xC2 || c == 0xC3) {
              const int next = getc_unlocked(file);
              if (next >= 0x80 && next <= 0xBF)
                c = (c - 0xC2) * 64 + next;
              else
                transformFlags &= ~Utf8Fold;
            } else {
              transformFlags &= ~Utf8Fold;
            }
          }
        }
        ++d.byteFrequency[c];
        if (c != previous) {
          const int distance = pos - lastPosition[c];
          lastPosition[c] = pos;
          // A chunk may start before positions already seen; such distances are not counted.
          if (distance >= 0 && distance < 1024) {
            if (++distanceCount[distance] > distanceCount[bestDistance]) bestDistance = distance;
          }
        }
        // High bytes count as control bytes unless some dictionary lists them as letters.
        if ((c < 32 && c != 9 && c != 10 && c != 13) || (c >= 128 && !d.detectionLetters[c])) ++controlCount;
        if (c == '<' || c == '>') ++bracketCount;
        if (d.detectionLetters[c] || isAsciiLetter(c)) {
          c = lowerLetter0(d, c);
          word.push_back(static_cast<char>(c));
          previous = c;
          if (static_cast<int>(word.size()) == MaxSampledWord) {
            lookUpSampledWord(word, d);
            word.clear();
          }
        } else {
          if (!word.empty()) {
            lookUpSampledWord(word, d);
            word.clear();
          }
          // CR LF is handled as a single LF.
          if (c == '\r') {
            c = getc_unlocked(file);
            ++pos;
          }
          if (c == '\n') {
            // The byte after a line feed, and a space then its follower, are skipped.
            const int skipped = getc_unlocked(file);
            ++pos;
            if (skipped == ' ') {
              getc_unlocked(file);
              ++pos;
            }
            previous = '\n';
          } else {
            // Compares marks that follow an ASCII letter, as in "end.", with those after anything
            // else; digits count as marks here.
            if (c > 32) {
              if (isAsciiLetter(previous))
                ++afterLetterCount;
              else
                ++afterOtherCount;
            }
            previous = c;
          }
        }
        c = getc_unlocked(file);
        ++pos;
      }
    }
    std::fseek(file, 0, SEEK_SET);
  }

  const int sampled = a * n;
  if (!highSeen) transformFlags &= ~Utf8Fold;
  const int h = sampled / 25;
  // Many angle brackets lower the hit thresholds below: 5000 of them in 51200 samples give h =
  // 2048 and a factor of 5000 / 2048 + 1 = 3.
  if (bracketCount > h && h > 0) factor = bracketCount / h + 1;

  int secondaryHits = 0;
  for (int i = 0; i < d.dictionaryCount; ++i)
    if (WordDictionary::isSecondaryName(d.dictionaryNames[i])) secondaryHits += d.dictionaryHits[i];
  const int primaryHits = d.matchedWords - secondaryHits;

  d.primaryDictionary = -1;
  d.secondaryDictionary = -1;
  if (primaryHits > 0) {
    float best = 0;
    for (int i = 0; i < d.dictionaryCount; ++i) {
      if (WordDictionary::isSecondaryName(d.dictionaryNames[i])) continue;
      const double share = d.dictionaryHits[i] * 100.0 / primaryHits;
      if (share > best) {
        best = static_cast<float>(share);
        d.primaryDictionary = i;
      }
    }
  }
  if (secondaryHits > 0) {
    float best = 0;
    for (int i = 0; i < d.dictionaryCount; ++i) {
      if (!WordDictionary::isSecondaryName(d.dictionaryNames[i])) continue;
      // The last choice gets a bonus of half: its 40 hits weigh 6000 against 5900 for 59 hits
      // elsewhere.
      const int weight = i == d.previousSecondary ? 150 : 100;
      const double share = static_cast<double>(d.dictionaryHits[i]) * weight / secondaryHits;
      if (share > best) {
        best = static_cast<float>(share);
        d.secondaryDictionary = i;
      }
    }
  }
  if (d.secondaryDictionary >= 0) {
    const int hits = d.dictionaryHits[d.secondaryDictionary];
    // For 51200 samples it needs 624 hits at factor 1, but only 208 at factor 3.
    if (hits < sampled / (factor * 82) || hits < 10) d.secondaryDictionary = -1;
  }
  // The secondary stays beside a primary only when it has more hits.
  if (d.primaryDictionary >= 0 && d.secondaryDictionary >= 0 &&
      d.dictionaryHits[d.primaryDictionary] >= d.dictionaryHits[d.secondaryDictionary])
    d.secondaryDictionary = -1;
  // Stored after the rejections, so a dropped choice earns no bonus next time.
  d.previousSecondary = d.secondaryDictionary;

  d.matchedWords = 0;
  d.primarySuffixLength = 0;
  d.secondarySuffixLength = 0;
  if (d.primaryDictionary >= 0) {
    d.matchedWords += d.dictionaryHits[d.primaryDictionary];
    d.primarySuffixLength = static_cast<int>(d.dictionaryNames[d.primaryDictionary].size()) -
                            PrimaryPrefixLength - DictionarySuffixLength;
  }
  if (d.secondaryDictionary >= 0) {
    d.matchedWords += d.dictionaryHits[d.secondaryDictionary];
    d.secondarySuffixLength = static_cast<int>(d.dictionaryNames[d.secondaryDictionary].size()) -
                              SecondaryPrefixLength - DictionarySuffixLength;
  }

  int wordsWanted = sampled;
  // Control bytes above 4% of the sample double the hits needed: 984 instead of 492 for 51200
  // samples at factor 1.
  if (controlCount > h) {
    transformFlags &= ~(PureText | PunctuationSpacing);
    wordsWanted = 2 * sampled;
  }
  // At least one chosen dictionary needs a name with something between prefix and ending, and 25
  // hits are the minimum however small the sample.
  if ((d.primarySuffixLength <= 0 && d.secondarySuffixLength <= 0) ||
      d.matchedWords < wordsWanted / (factor * 104) || d.matchedWords < 25)
    transformFlags &= ~UseDictionary;
  if (afterLetterCount < 2 * afterOtherCount) transformFlags &= ~PunctuationSpacing;
  if (!(transformFlags & UseDictionary)) transformFlags = 0;
  int value = transformFlags;
  // A dominant repeat distance, such as 200 bytes seen 400 times (80000 > 65536), drops the
  // dictionary bit unless PureText is set; with both bits clear, only the base flags are left.
  if (bestDistance * distanceCount[bestDistance] > 0x10000 && !(transformFlags & PureText))
    value = transformFlags & ~UseDictionary;
  if (!(value & (UseDictionary | PureText)))
    transformFlags = DetectedBaseFlags;
  else
    transformFlags = value | DetectedBaseFlags;
  return transformFlags;
}

}  // namespace nuvok
