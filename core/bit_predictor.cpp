/*
 * Moves the byte state on by one coded bit. takeBit shifts the bit into the partial byte and files
 * each full byte in the histories; updateByteState then scores the prediction made for that bit
 * and prefetches for the next one.
 */
#include "core/bit_predictor.h"

#include "core/tables.h"

namespace nuvok {

namespace {

bool isSentencePunctuation(int b) { return b == 46 || b == 63 || b == 33 || b == 41; }

// Completes byte b in the byte state.
void completeByte(ByteState& bs, int b) {
  bs.historyBuffer[bs.bytesCoded & bs.historyMask] = static_cast<uint8_t>(b);
  ++bs.bytesCoded;
  const uint32_t cls = static_cast<uint32_t>(byteClass[b >> 4]);
  bs.classHistory = bs.classHistory * 4 + cls;
  bs.markedClassHistory = bs.markedClassHistory * 4 + cls;
  for (int k = 8; k > 1; --k) bs.recentBytes[k] = bs.recentBytes[k - 1];
  if (isSentencePunctuation(b)) {
    // 0x3FF sets ten bits, so b's own class and the four entries after it all become 3.
    bs.markedClassHistory = (bs.markedClassHistory << 8) | 0x3FF;
    bs.doubledPunctBytes = bs.doubledPunctBytes * 256 + static_cast<uint32_t>(b);
    if (b != 33) {
      // After '.', '?' or ')' the byte before is presented as a '.'.
      bs.recentBytes[2] = 46;
      bs.classHistory |= 0xC;
      // The previous byte's nibble becomes 2, the high nibble of 46, before b's own is shifted in
      // below.
      bs.nibbleHistory = (bs.nibbleHistory & ~0xFu) + 2;
    }
  }
  bs.nibbleHistory = bs.nibbleHistory * 16 + static_cast<uint32_t>(b >> 4);
  bs.doubledPunctBytes = bs.doubledPunctBytes * 256 + static_cast<uint32_t>(b);
  bs.lastFourBytes = bs.lastFourBytes * 256 + static_cast<uint32_t>(b);
  bs.partialByte = 1;
  bs.recentBytes[1] = b;
}

}  // namespace

void takeBit(ByteState& bs, int bit) {
  bs.currentBit = bit;
  bs.partialByte = 2 * bs.partialByte + bit;
  if (bs.partialByte >= 256) completeByte(bs, bs.partialByte - 256);
  bs.bitPosition = (bs.bitPosition + 1) & 7;
}

void BitPredictor::updateByteState() {
  ByteState& bs = engine_.byteState;

  takeBit(bs, bs.currentBit);

  // How well the bit just coded was predicted.
  if (bs.missHistory & 0x80) --bs.missCount;
  bs.missHistory <<= 1;
  bs.weakHistory <<= 1;
  // probability is still the prediction for the bit just taken, so q is its error: 3000 with a 1
  // coded gives 1095, weak but not a miss.
  int q = probability;
  if (bs.currentBit) q ^= 4095;
  if (q >= 1820) {
    ++bs.missHistory;
    ++bs.missCount;
  }
  if (q >= 848) ++bs.weakHistory;

  refinementChain_.prefetch();
}

}  // namespace nuvok
