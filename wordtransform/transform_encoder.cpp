/*
 * Turns one file into a transformed stream: header, coded body and a zero trailer count, with the
 * total length filled into the header last. For a pass, encode writes the option bytes, loads the
 * dictionaries under those options and calls encodeBody. That splits the characters from readChar
 * into words, tracks their capitals and hands them to a WordCoder, writing the other characters
 * itself. When a byte above 127 cannot be folded, readChar clears Utf8Fold in the shared flags and
 * sets restartRequested, and encode rewinds both files for another pass.
 */
#include "wordtransform/transform_encoder.h"

#include <string>

#include "wordtransform/dictionary_files.h"
#include "wordtransform/transform_state.h"
#include "wordtransform/transformed_format.h"

// Every stream here is read and written by the one thread that runs the
// archive; the process has others (table set-up, the second coding thread),
// so the locking forms would take a lock at every byte.

namespace nuvok {

namespace {

constexpr int MaxWordLength = 1023;

void writeBigEndian(uint32_t value, std::FILE* output) {
  // Highest byte first: 0x00012345 goes out as 00 01 23 45.
  for (int shift = 24; shift >= 0; shift -= 8) putc_unlocked(static_cast<int>((value >> shift) & 255), output);
}

// The two option bytes, after the fix-ups every writer and reader applies.
void writeOptionBytes(int& transformFlags, std::FILE* output) {
  // The flags change in the caller's state, not in a copy, because the dictionary load that
  // follows picks code bytes by CapitalMarkers. Flags of 0x4CD give A = 0x5B and B = 0x30.
  if (!(transformFlags & PureText)) transformFlags &= ~CapitalMarkers;
  if (!(transformFlags & UseDictionary)) transformFlags &= ~PairCodes;
  int a = HeaderFixedLowBits;
  if (transformFlags & PairCodes) a |= HeaderPairCodes;
  if (transformFlags & UseDictionary) a |= HeaderUseDictionary;
  if (transformFlags & PunctuationSpacing) a |= HeaderPunctuationSpacing;
  if (transformFlags & PureText) a |= HeaderPureText;
  if (transformFlags & LineStartSpace) a |= HeaderLineStartSpace;
  int b = 0;
  if (transformFlags & CapitalMarkers) b |= HeaderCapitalMarkers;
  if (transformFlags & Utf8Fold) b |= HeaderUtf8Fold;
  putc_unlocked(a, output);
  putc_unlocked(b, output);
}

void writeTail(const std::string& name, int prefixLength, int tailLength, std::FILE* output) {
  // Only the name's part after the fixed prefix is stored, behind its length; a lone 0 byte stands
  // for no dictionary.
  putc_unlocked(tailLength & 255, output);
  for (int i = 0; i < tailLength; ++i) putc_unlocked(static_cast<unsigned char>(name[prefixLength + i]), output);
}

bool isAsciiLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

int TransformEncoder::readChar() {
  const int c = getc_unlocked(input_);
  ++charCount;
  if ((state_.transformFlags & Utf8Fold) && c > 127) {
    if (c == 0xC2 || c == 0xC3) {
      const int next = getc_unlocked(input_);
      // C2 80..BF gives 128..191 and C3 80..BF gives 192..255: C3 A9 becomes 64 + 169 = 233.
      if (next >= 0x80 && next <= 0xBF) return (c - 0xC2) * 64 + next;
    }
    state_.transformFlags &= ~Utf8Fold;
    restartRequested = true;
    return -1;
  }
  return c;
}

void TransformEncoder::encode(std::FILE* input, std::FILE* output, int length) {
  WordDictionary& d = state_.wordDictionary;
  state_.streamCorrupted = false;
  // A load without a dictionary does not choose a charset, so the last file's choice must not
  // linger here.
  d.activeCharset = 0;
  const std::string directory = d.directory();
  std::string primaryPath, secondaryPath;
  const bool hasPrimary = d.primarySuffixLength > 0;
  const bool hasSecondary = d.secondarySuffixLength > 0;
  if (hasPrimary) primaryPath = directory + d.dictionaryNames[d.primaryDictionary];
  if (hasSecondary) secondaryPath = directory + d.dictionaryNames[d.secondaryDictionary];

  restartRequested = false;
  long passStart;
  for (;;) {
    passStart = std::ftell(output);
    writeBigEndian(0, output);
    writeOptionBytes(state_.transformFlags, output);
    d.releaseWords();
    if (!d.loadDictionaries(hasPrimary ? &primaryPath : nullptr, hasSecondary ? &secondaryPath : nullptr, true))
      return;
    if (state_.transformFlags & UseDictionary) {
      putc_unlocked(d.activeCharset, output);
      if (hasSecondary)
        writeTail(d.dictionaryNames[d.secondaryDictionary], SecondaryPrefixLength, d.secondarySuffixLength, output);
      else
        putc_unlocked(0, output);
      if (hasPrimary)
        writeTail(d.dictionaryNames[d.primaryDictionary], PrimaryPrefixLength, d.primarySuffixLength, output);
      else
        putc_unlocked(0, output);
    }
    encodeBody(input, output, length);
    if (!restartRequested) break;
    // Utf8Fold is now clear, so a second restart cannot happen.
    restartRequested = false;
    std::fseek(output, passStart, SEEK_SET);
    std::fseek(input, 0, SEEK_SET);
  }
  writeBigEndian(0, output);
  const long end = std::ftell(output);
  std::fseek(output, passStart, SEEK_SET);
  // The file position serves as the total length, header and trailer included, because the output
  // starts empty.
  writeBigEndian(static_cast<uint32_t>(end), output);
  std::fseek(output, end, SEEK_SET);
}

void TransformEncoder::encodeBody(std::FILE* input, std::FILE* output, int length) {
  WordDictionary& d = state_.wordDictionary;
  WordCoder coder(d, output);
  input_ = input;
  wordLength = 0;
  prevChar = 0;
  capState = CapLower;
  const int a = d.activeCharset;

  const auto flush = [&] {
    coder.flushWord(wordBuffer, wordLength, capState);
    wordLength = 0;
  };
  const auto append = [&](int letter) {
    wordBuffer[wordLength++] = static_cast<uint8_t>(letter);
    // Flushing at 1023 letters keeps the next store inside the 1024-byte buffer; a longer run is
    // coded in pieces.
    if (wordLength == MaxWordLength) flush();
  };

  int ch = readChar();
  if (restartRequested) return;
  // Reset after the first read, so that charCount equals the number of characters read beyond the
  // first.
  charCount = 0;
  for (;;) {
    if (ch < 0) {
      flush();
      return;
    }
    if (state_.streamCorrupted) return;
    // Tested before the letter cases: a letter that is also a code byte must be escaped, or it
    // would read back as part of a word code.
    if (d.escapeSet[ch]) {
      flush();
      putc_unlocked(EscapeByte, output);
      putc_unlocked(ch, output);
    } else if (const int lower = d.lowerIndex[a][ch]; (ch >= 'a' && ch <= 'z') || lower > 0) {
      // Words are collected in charset 0, the charset WordCoder expects; the same position in both
      // letter lines names the same letter.
      if (a > 0 && lower > 0) ch = d.lowerLetter[0][lower];
      if (wordLength == 0) {
        capState = CapLower;
        append(ch);
      } else if (capState == CapAll) {
        flush();
        // "HTMLpage" is split here: HTML is flushed as all capitals, byte 6 ends that state, and
        // "page" starts a lowercase word.
        if (state_.transformFlags & CapitalMarkers) putc_unlocked(CapsEndByte, output);
        capState = CapLower;
        append(ch);
      } else {
        append(ch);
      }
    } else if (const int upper = d.upperIndex[a][ch]; (ch >= 'A' && ch <= 'Z') || upper > 0) {
      if (a > 0 && upper > 0) ch = d.upperLetter[0][upper];
      if (wordLength == 0) {
        capState = CapInitial;
        append(ch);
      } else if (capState == CapInitial) {
        // A second capital right after the first means all capitals, as in "HTML"; a later one
        // starts a new word, so "McDonald" becomes "Mc" and "Donald".
        if (wordLength == 1) {
          capState = CapAll;
          append(ch);
        } else {
          flush();
          capState = CapInitial;
          append(ch);
        }
      } else if (capState == CapLower) {
        flush();
        capState = CapInitial;
        append(ch);
      } else {
        append(ch);
      }
    } else {
      // Any other character ends the word; with punctuation spacing, the
      // character after it decides the markers, so it is read here.
      flush();
      const int next = readChar();
      if (restartRequested) return;
      if ((state_.transformFlags & PunctuationSpacing) && ch > 32) {
        if (isAsciiLetter(prevChar)) {
          // The added space lets the word before the punctuation stand as if followed by a space,
          // and byte 8 removes it again. In the 4-byte "ab.c" charCount is 3 at the dot, so the
          // pair is written; in "ab." it is 3 of 3, so it is not.
          if (charCount < length) {
            putc_unlocked(' ', output);
            putc_unlocked(SpaceRemoverByte, output);
          }
          putc_unlocked(ch, output);
        } else if (next >= 'a' && next <= 'z') {
          putc_unlocked(ch, output);
          // Sets the following word off with a space, which byte 6 tells the reader to drop.
          putc_unlocked(CapsEndByte, output);
          putc_unlocked(' ', output);
        } else {
          putc_unlocked(ch, output);
        }
      } else {
        putc_unlocked(ch, output);
      }
      prevChar = ch;
      ch = next;
      // The next character has already been read; falling through to the read below would lose it.
      continue;
    }
    // An escaped byte or a letter: on to the next character.
    prevChar = ch;
    ch = readChar();
    if (restartRequested) return;
  }
}

}  // namespace nuvok
