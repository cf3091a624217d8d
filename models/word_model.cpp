/*
 * Turns each finished byte into contexts drawn from words, blanks, line layout, byte classes and
 * past followers. setContexts first updates the shared ModelState, then hands its values to the
 * word map in a fixed order, with the follower tables updated midway. It reads sentenceEndBytes,
 * so the main model's setOrderContexts has to run before it on the same byte.
 */
#include "models/word_model.h"


namespace nuvok {

WordModel::WordModel(EngineState& engine, ModelState& modelState, MapSection section, const MapSection* extra)
    : engine_(engine), modelState_(modelState) {
  // Without an extra section the count passed is 1, and the empty second element only fills the
  // array.
  const MapSection sections[2] = {section, extra ? *extra : MapSection{}};
  wordMap_ = std::make_unique<HashedContextMap>(engine_, sections, extra ? 2 : 1);
  // Its inputs start at an even position of the main mixer (after 48).
  wordMap_->usePairBlocks();
  wordMap_->skipKnownCount();
}

void WordModel::setContexts(const ByteState& bs) {
  ModelState& ms = modelState_;
  HashedContextMap& map = *wordMap_;
  uint32_t c[9];
  for (int k = 1; k <= 8; ++k) c[k] = static_cast<uint32_t>(bs.recentBytes[k]);
  const uint32_t c1 = c[1];

  const uint32_t f = (c1 >= 65 && c1 <= 90) ? c1 + 32 : c1;
  // The bit about to be shifted out leaves the count first, so each count stays equal to the 1
  // bits in its 32-bit history.
  if (ms.spaceHistory >> 31) --ms.spaceCount;
  if (ms.letterHistory >> 31) --ms.letterCount;
  ms.spaceHistory <<= 1;
  ms.letterHistory <<= 1;

  bool sentenceEnd = false;
  if ((f >= 97 && f <= 122) || (f >= 128 && c[2] != 12)) {
    ++ms.letterHistory;
    ++ms.letterCount;
    // 8416 is 32 x 263, so a letter is shifted out of the 32 bits after seven more: the hash rests
    // on the last seven letters.
    ms.currentWord = ms.currentWord * 8416u + f;
  } else {
    if (f == 32 || f == 10) {
      ++ms.spaceHistory;
      ++ms.spaceCount;
      if (f == 10) {
        ms.previousNewline = ms.lastNewline;
        ms.lastNewline = static_cast<int>(bs.bytesCoded - 1);
      }
    }
    // Only the first non-letter after a word gets in here; further blanks or punctuation leave the
    // word history alone.
    if (ms.currentWord != 0) {
      ms.previousWord4 = ms.previousWord3 * 19u;
      ms.previousWord3 = ms.previousWord2 * 17u;
      ms.previousWord2 = ms.previousWord1 * 13u;
      ms.previousWord1 = ms.currentWord * 11u;
      ms.currentWord = 0;
      if (f == 46 || f == 63) {
        sentenceEnd = true;
        ms.wordsInSentence = 0;
      } else if (ms.wordsInSentence < 63) {
        ++ms.wordsInSentence;
      }
    }
  }

  const uint32_t w0 = ms.currentWord, w1 = ms.previousWord1, w2 = ms.previousWord2, w3 = ms.previousWord3,
                 w4 = ms.previousWord4;
  // c1 keeps its case here, unlike the folded f in the word hash. After a non-letter w0 is 0 and h
  // is just c1.
  const uint32_t h = w0 * 271u + c1;
  map.setContext(w0);
  map.setContext(w1 + h);
  map.setContext(w1 * 31u + w0);
  map.setContext(w2 * 29u + w1 + h);
  map.setContext(w2 + h);
  map.setContext(w3 + h);
  map.setContext(w4 + h);
  map.setContext(w1 + w3 * 13u + h);
  map.setContext(w3 * 23u + w2 + h);

  // Done after the word contexts are set, so this byte still sees the old words; from the next
  // byte on, 46 stands as the previous word and the others move back one place.
  if (sentenceEnd) {
    ms.previousWord4 = w3 * 3u;
    ms.previousWord3 = w2 * 5u;
    ms.previousWord2 = w1 * 7u;
    ms.previousWord1 = 46;
  }

  const int64_t distance = static_cast<int64_t>(bs.bytesCoded) - ms.lastNewline;
  ms.column = distance > 31 ? 31 : static_cast<int>(distance);
  // The byte in the line above the one to be coded next: with newlines at 100 and 140 and 145
  // bytes coded, column is 5 and position 105 is read.
  const uint32_t above = bs.historyByte(static_cast<uint32_t>(ms.previousNewline + ms.column));
  const uint32_t column = static_cast<uint32_t>(ms.column);
  const uint32_t C = bs.classHistory;
  const uint32_t B4 = bs.lastFourBytes;
  const uint32_t S = ms.sentenceEndBytes;
  const uint32_t spaceCount = static_cast<uint32_t>(ms.spaceCount);
  const uint32_t letterCount = static_cast<uint32_t>(ms.letterCount);

  map.setContext((c[4] << 8) | c[3]);
  map.setContext((c[5] << 16) | (c[3] << 8) | c1);
  map.setContext((C & 3) == 1 ? 8u * static_cast<uint32_t>(ms.wordsInSentence) : 0);
  map.setContext((c[6] << 16) | (c[4] << 8) | c[2]);
  map.setContext((column << 16) | (c1 << 8) | above);
  map.setContext((column << 8) | c1);
  map.setContext(c1 == 32 ? column : 0);
  map.setContext(ms.spaceHistory & 0x7FFF);
  map.setContext(ms.spaceHistory & 0xFF);
  map.setContext((spaceCount >> 1) + 64u * c1);
  map.setContext((letterCount >> 1) + 32u * c1);
  // The fields cannot overlap: both counts reach at most 32, so the lower part is at most 64 x 32
  // + 32 = 2080, below 8192.
  map.setContext(64u * letterCount + spaceCount + 8192u * c1);
  map.setContext(64u * letterCount + spaceCount);
  map.setContext(((C >> 2) << 8) + c1);
  map.setContext(((C << 6) & 0xFFFF00) + c1);
  map.setContext(((C << 6) & 0xFF00) + c1);
  map.setContext(((C << 12) & 0xFFFF0000u) + (B4 & 0xFFFF));
  map.setContext(((C << 12) & 0xFF0000) + (B4 & 0xFFFF));
  map.setContext((B4 & 0xFFFFFF) + ((C << 18) & 0xFF000000u));

  // Follower tables, keyed by the true previous bytes.
  const uint32_t p = (B4 >> 8) & 0xFF;
  const uint32_t pp = (B4 >> 8) & 0xFFFF;
  // Updated before the reads below, so that in a run of equal bytes, where p equals c1, the newest
  // follower is already included.
  byteFollowers_[p] = (byteFollowers_[p] << 8) | c1;
  pairFollowers_[pp] = static_cast<uint16_t>(((pairFollowers_[pp] & 0xFF) << 8) | c1);
  const uint32_t u = (byteFollowers_[c1] << 8) | c1;
  const uint32_t v = static_cast<uint32_t>(pairFollowers_[B4 & 0xFFFF]) << 16;

  map.setContext(u & 0xFFFF);
  map.setContext(u & 0xFFFFFF);
  map.setContext(u);
  map.setContext((v & 0xFFFFFF) | (B4 & 0xFFFF));
  map.setContext(v | (B4 & 0xFFFF));
  // S differs from B4 after a lone sentence end: following "x. " its last four bytes are x, 46,
  // 46, 32, so the mask 0xFFFF00 yields 46 twice.
  map.setContext(S & 0xFF00FF);
  map.setContext(S & 0xFF0000FFu);
  map.setContext(S & 0xFFFF00);
  map.setContext(B4 & 0xFF00FF00u);
  // The added constants lie above the byte range and tell the distances apart: a 7 five bytes back
  // gives 0x207, six bytes back 0x407.
  map.setContext((c[5] + 0x200) * 256u + c1);
  map.setContext((c[6] + 0x400) * 256u + c1);
  map.setContext(S & 0xFF00FFFFu);
  map.setContext((c[8] + 0x800) * 256u + c[4]);
  map.setContext(B4 & 0xFFFF);
  map.setContext(C & 15);
  map.setContext(bs.nibbleHistory);
  map.setContext(((C & 0x3F) + 0x1400) * 128u);
}

}  // namespace nuvok
