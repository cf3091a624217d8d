/*
 * Turns a transformed stream back into the original bytes, one byte per call of decode. The first
 * call reads the header, loads the dictionaries it names and locates the body; after that
 * decodeStep consumes one unit of the body at a time and leaves its output in stepOutput, from
 * which decode serves its callers. Text passes through emitChar, which holds back a space until
 * the next character is known, and then writeChar, which undoes line-start and UTF-8 folding.
 * currentByte is the one-byte lookahead, and -1 there marks the end of the body.
 */
#include "wordtransform/transform_decoder.h"

#include <cstring>
#include <string>

#include "wordtransform/dictionary_files.h"
#include "wordtransform/transform_state.h"
#include "wordtransform/transformed_format.h"

// Every stream here is read and written by the one thread that runs the
// archive; the process has others (table set-up, the second coding thread),
// so the locking forms would take a lock at every byte.

namespace nuvok {

namespace {

// Below 32 other than LF and CR, or 128 and above.
bool isBinary(int x) { return (x >= 0 && x < 32 && x != '\n' && x != '\r') || x >= 128; }

// Clears as well as sets, because the flags start from the defaults and a header bit of 0 has to
// switch a default off.
void setFlag(int& transformFlags, int option, bool on) {
  if (on)
    transformFlags |= option;
  else
    transformFlags &= ~option;
}

// Longest header: 9 bytes plus two tails of at most 255 bytes.
constexpr int64_t MaxHeaderLength = DictionaryHeaderBase + 255 + 255;

}  // namespace

// For 100 input bytes the bound is 400 for the body, 519 for the longest header and 4 for the
// trailer, 923 in all.
int64_t maxTransformedLength(int64_t size) {
  // Per input byte the encoder writes at most 4 bytes: a one-letter word as
  // its capital marker and a three-byte code. Everything else costs less (a
  // punctuation character 3, an escape 2, an all-capital word of m >= 2
  // letters at most m + 3 with its closing 6).
  return 4 * size + MaxHeaderLength + TrailerSize;
}

// Leaves the decoder as if the body had been read to its end: takeBodyByte returns -1 and no held
// space is left to flush. The first reason recorded is kept, and a null reason records none.
void TransformDecoder::endStream(const char* reason) {
  if (reason && !failure_) failure_ = reason;
  currentByte = -1;
  bodyLength = 0;
  bodyRead = 0;
  heldSpace = false;
  capitalizeNext = false;
  allCaps = false;
  rawCountdown = 0;
}

// The limit is bodyLength rather than the end of the file, since trailer data and possibly stale
// bytes follow the body. Each byte taken is also added to the caller's consumed count.
int TransformDecoder::takeBodyByte() {
  if (bodyRead >= bodyLength) return -1;
  ++bodyRead;
  ++*consumed_;
  return getc_unlocked(stream_);
}

// Also drops output not yet handed out and moves to Finished, so the next decode call returns -1
// without reading a header.
void TransformDecoder::rejectStream(const char* reason) {
  endStream(reason);
  decoderPhase = Finished;
  readPos = outLength = 0;
}

void TransformDecoder::initDecoder(std::FILE* stream, int& consumed) {
  WordDictionary& d = state_.wordDictionary;
  state_.streamCorrupted = false;
  d.activeCharset = 0;
  nonTextCount = 0;
  heldSpace = false;
  lastWritten = -1;
  charsWritten = 0;
  bodyRead = 0;
  bodyLength = 0;
  capitalizeNext = false;
  allCaps = false;
  rawCountdown = 0;

  bool truncated = false;
  // A missing byte is read as 255 and only noted. The loops below still end, as a tail is at most
  // 255 bytes long, and a single check after the header covers all the reads.
  const auto readHeaderByte = [&] {
    const int b = getc_unlocked(stream);
    if (b < 0) truncated = true;
    return b & 255;
  };
  int64_t total = 0;
  for (int i = 0; i < LengthFieldSize; ++i) total = (total << 8) | readHeaderByte();
  const int a = readHeaderByte();
  const int b = readHeaderByte();
  state_.transformFlags = DefaultTransformFlags;
  setFlag(state_.transformFlags, Utf8Fold, b & HeaderUtf8Fold);
  setFlag(state_.transformFlags, PairCodes, a & HeaderPairCodes);
  setFlag(state_.transformFlags, CapitalMarkers, b & HeaderCapitalMarkers);
  setFlag(state_.transformFlags, PunctuationSpacing, a & HeaderPunctuationSpacing);
  setFlag(state_.transformFlags, LineStartSpace, a & HeaderLineStartSpace);
  setFlag(state_.transformFlags, PureText, a & HeaderPureText);
  setFlag(state_.transformFlags, UseDictionary, a & HeaderUseDictionary);
  // Header bits are not taken at face value: capital markers need PureText, and pair codes need a
  // dictionary.
  if (!(state_.transformFlags & PureText)) state_.transformFlags &= ~CapitalMarkers;
  if (!(state_.transformFlags & UseDictionary)) state_.transformFlags &= ~PairCodes;

  int64_t headerLength = PlainHeaderSize;
  std::string primaryName, secondaryName;
  int charset = 0;
  int secondaryTail = 0, primaryTail = 0;
  if (state_.transformFlags & UseDictionary) {
    charset = readHeaderByte();
    secondaryTail = readHeaderByte();
    secondaryName = SecondaryPrefix;
    for (int i = 0; i < secondaryTail; ++i) secondaryName.push_back(static_cast<char>(readHeaderByte()));
    secondaryName += DictionarySuffix;
    primaryTail = readHeaderByte();
    primaryName = PrimaryPrefix;
    for (int i = 0; i < primaryTail; ++i) primaryName.push_back(static_cast<char>(readHeaderByte()));
    primaryName += DictionarySuffix;
    headerLength = DictionaryHeaderBase + secondaryTail + primaryTail;
  }
  if (truncated || total < headerLength + TrailerSize) return endStream("stream shorter than its header");
  if (charset > 5) return endStream("unknown charset number");
  // Has to precede the load, which is told not to choose a charset and works with this one.
  d.activeCharset = charset;

  const std::string primaryPath = d.directory() + primaryName;
  const std::string secondaryPath = d.directory() + secondaryName;
  if (!d.loadDictionaries(primaryTail > 0 ? &primaryPath : nullptr, secondaryTail > 0 ? &secondaryPath : nullptr,
                          false))
    return endStream("dictionary could not be loaded");

  // The trailer count sits at E - 4: after a UTF-8 restart the temporary file
  // may hold stale bytes past E.
  std::fseek(stream, static_cast<long>(total - TrailerSize), SEEK_SET);
  int64_t trailer = 0;
  for (int i = 0; i < TrailerSize; ++i) trailer = (trailer << 8) | (getc_unlocked(stream) & 255);
  if (trailer > total - headerLength - TrailerSize) return endStream("bad trailer count");
  std::fseek(stream, static_cast<long>(headerLength), SEEK_SET);
  // Header, trailer field and the bytes counted by the trailer are charged at once, the body byte
  // by byte. A 40-byte stream with a 10-byte header and a zero trailer starts at 14 and reaches 40
  // after its 26 body bytes.
  consumed += static_cast<int>(trailer + headerLength + TrailerSize);
  bodyLength = static_cast<int>(total - (trailer + headerLength + TrailerSize));

  if (state_.transformFlags & PureText) {
    rawRunLength = 8;
  } else if (state_.transformFlags & UseDictionary) {
    rawRunLength = 32;
  } else {
    // With neither PureText nor a dictionary, the body starts in a raw run, so its bytes are
    // copied instead of being read as codes or escapes.
    rawRunLength = 1 << 30;
    rawCountdown = 1 << 30;
  }
  currentByte = bodyLength > 0 ? takeBodyByte() : -1;
}

void TransformDecoder::writeChar(int x) {
  if ((state_.transformFlags & LineStartSpace) && lastWritten == '\n') {
    if (x == ' ') {
      // The space after a line feed was folded away: it is the one not written.
      lastWritten = ' ';
      ++charsWritten;
      return;
    }
    // The stream marks the opposite case: a line starting with a space loses it, and a line
    // without one gets it back. "\n ab" decodes to "\nab", and "\nab" to "\n ab".
    stepOutput[outLength++] = ' ';
  }
  // Writes the two-byte UTF-8 form: 0xE9 becomes 0xC3 0xA9. Both bytes count as one character in
  // charsWritten.
  if ((state_.transformFlags & Utf8Fold) && x >= 128) {
    stepOutput[outLength++] = static_cast<uint8_t>(0xC0 | (x >> 6));
    stepOutput[outLength++] = static_cast<uint8_t>(0x80 | (x & 0x3F));
  } else {
    stepOutput[outLength++] = static_cast<uint8_t>(x);
  }
  lastWritten = x;
  ++charsWritten;
}

// Holds a space back so that a following SpaceRemoverByte can still cancel it: 'a', ' ', remover,
// ',' gives "a,". On a second space one is written and one stays held. A negative x writes nothing
// itself and just flushes the held space.
void TransformDecoder::emitChar(int x) {
  if (!heldSpace && x == ' ') {
    heldSpace = true;
    return;
  }
  if (heldSpace) {
    writeChar(' ');
    if (x == ' ') return;
    heldSpace = false;
  }
  if (x < 0) return;
  writeChar(x);
}

// Returns -1 for anything that is not a lowercase letter of ASCII or the active charset, including
// letters already in upper case. Table position 0 means "not a letter".
int TransformDecoder::upperInActive(int x) const {
  const WordDictionary& d = state_.wordDictionary;
  if (x >= 'a' && x <= 'z') return x - 32;
  if (x >= 0 && d.lowerIndex[d.activeCharset][x] > 0) return d.upperLetter[d.activeCharset][d.lowerIndex[d.activeCharset][x]];
  return -1;
}

void TransformDecoder::decodeStep() {
  const WordDictionary& d = state_.wordDictionary;
  const int x = currentByte;

  // Tested first, because inside a raw run bytes that look like codes or escapes are data. A
  // binary byte restarts the countdown, so the run ends after rawRunLength text bytes in a row.
  if (rawCountdown > 0) {
    writeChar(x);
    if (isBinary(x)) {
      ++nonTextCount;
      rawCountdown = rawRunLength;
    } else if (--rawCountdown == 0) {
      // The share of binary bytes decides whether to stay raw. With 3000 among 5000 characters,
      // 300000 / 10000 = 30 exceeds 25 and the run goes on for 128 more; with 2000 the result is
      // 20 and normal decoding resumes.
      if (static_cast<int64_t>(nonTextCount) * 100 / (static_cast<int64_t>(charsWritten) + 5000) > 25)
        rawRunLength = rawCountdown = 128;
    }
    currentByte = takeBodyByte();
    return;
  }

  if ((state_.transformFlags & UseDictionary) && d.codeCandidate[x]) {
    // The position of each code byte selects the code length. With 80 one-byte codes, position 81
    // followed by 3 gives n = 80 * 1 + 3 + 80 = 163, which is entry 164. A missing second byte
    // counts as position 0, so no third byte is read, and `complete` then rejects the code.
    const int d1 = d.codeByteIndex[x];
    int n = d1;
    bool complete = true;
    if (d1 >= OneByteCodes) {
      const int b2 = takeBodyByte();
      complete = b2 >= 0;
      const int d2 = complete ? d.codeByteIndex[b2] : 0;
      if (d2 < OneByteCodes) {
        n = OneByteCodes * (d1 - OneByteCodes) + d2 + OneByteCodes;
      } else {
        const int b3 = takeBodyByte();
        complete = b3 >= 0;
        n = TwoByteCodeEnd + CodesPerThreeByteLead * (d1 - ThreeByteLeadStart) + OneByteCodes * (d2 - OneByteCodes) +
            (complete ? d.codeByteIndex[b3] : 0);
      }
    }
    if (!complete || n < 0 || !d.isStoredEntry(n + 1)) {
      state_.console.error("nuvok: File is corrupted!\n");
      state_.streamCorrupted = true;
      if (!failure_) failure_ = "corrupt word code";
    } else {
      const int e = n + 1;
      const int length = d.entryLength[e];
      std::memcpy(wordScratch, d.entryText(e), static_cast<size_t>(length));
      // Capitalizes in charset 0, because the stored word is mapped to the active charset only
      // afterwards, by toActiveCharset.
      const auto upper0 = [&](int b) {
        if (b >= 'a' && b <= 'z') return b - 32;
        if (d.lowerIndex[0][b] > 0) return d.upperLetter[0][d.lowerIndex[0][b]];
        return b;
      };
      if (capitalizeNext && length > 0) wordScratch[0] = static_cast<uint8_t>(upper0(wordScratch[0]));
      capitalizeNext = false;
      if (allCaps)
        for (int i = 0; i < length; ++i) wordScratch[i] = static_cast<uint8_t>(upper0(wordScratch[i]));
      for (int i = 0; i < length; ++i) emitChar(d.toActiveCharset(wordScratch[i]));
    }
    currentByte = takeBodyByte();
    return;
  }

  // All-caps mode lasts through lowercase letters and ends at the first byte without an uppercase
  // form. capitalizeNext is used up by one literal, even one that has no uppercase form.
  const auto literal = [&](int c) {
    if (allCaps) {
      if (const int u = upperInActive(c); u >= 0)
        c = u;
      else
        allCaps = false;
    } else if (capitalizeNext) {
      capitalizeNext = false;
      if (const int u = upperInActive(c); u >= 0) c = u;
    }
    emitChar(c);
  };

  if (d.escapeSet[x]) {
    switch (x) {
      case EscapeByte: {
        capitalizeNext = false;
        allCaps = false;
        const int escaped = takeBodyByte();
        if (escaped >= 0) emitChar(escaped);
        // An escaped binary byte suggests more of them, so a raw run begins. No space is held at
        // this point: the byte is not a space, and emitChar has written out a held one before it.
        if (!(state_.transformFlags & PureText) && isBinary(escaped)) rawCountdown = rawRunLength;
        break;
      }
      case SpaceRemoverByte:
        if (state_.transformFlags & PunctuationSpacing)
          heldSpace = false;
        else
          literal(x);
        break;
      case CrLfByte:
        emitChar('\r');
        literal('\n');
        break;
      case CapitalizeByte:
        capitalizeNext = true;
        allCaps = false;
        break;
      case AllCapsByte:
        allCaps = true;
        break;
      case CapsEndByte: {
        capitalizeNext = false;
        allCaps = false;
        int next = takeBodyByte();
        // One space directly after the mark is a separator and not text, so it is skipped. The
        // lookahead is already set here, hence the early return.
        if (next == ' ') next = takeBodyByte();
        currentByte = next;
        return;
      }
      default:
        literal(x);
        break;
    }
    currentByte = takeBodyByte();
    return;
  }

  literal(x);
  currentByte = takeBodyByte();
}

int TransformDecoder::decode(std::FILE* stream, int& consumed) {
  stream_ = stream;
  consumed_ = &consumed;
  switch (decoderPhase) {
    case NotStarted:
      initDecoder(stream, consumed);
      readPos = outLength = 0;
      decoderPhase = Decoding;
      [[fallthrough]];
    case Decoding:
      if (currentByte != -1) {
        if (readPos < outLength) return stepOutput[readPos++];
        do {
          readPos = outLength = 0;
          decodeStep();
          // Later calls hand out what is left in stepOutput and then return -1.
          if (state_.streamCorrupted) decoderPhase = Finished;
          if (readPos < outLength) return stepOutput[readPos++];
        } while (currentByte != -1);
      }
      // Appends a space still held at the end of the body behind the unread bytes of the last
      // step, so the order is kept. The buffer must not be reset here.
      emitChar(-1);
      decoderPhase = Finished;
      break;
    default:
      break;
  }
  return readPos < outLength ? stepOutput[readPos++] : -1;
}

}  // namespace nuvok
