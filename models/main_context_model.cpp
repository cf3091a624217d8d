#include "models/main_context_model.h"

#include <cassert>
#include <system_error>

#include "core/mixer_kernels.h"
#include "models/context_pipeline.h"

#if NUVOK_SSE2_FORMS
#include <emmintrin.h>
#endif

namespace nuvok {

MainContextModel::MainContextModel(EngineState& engine, const LevelParameters& level)
    : engine_(engine),
      wordModels_(level.wordModels),
      mainMap_(std::make_unique<HashedContextMap>(engine, &level.mainMap, 1)),
      mixer_(std::make_unique<WeightMixer>(engine, kMixerInputs, kModelMixer.weightSets, kSelections,
                                           kModelMixer.startWeight)),
      matchModel_(engine, level.matchEntries) {
  for (int i = 0; i < 3; ++i) runMaps_[i] = std::make_unique<RunMap>(engine, level.runMapEntries[i]);
  if (wordModels_) {
    // The coarse contexts share the word map, as its second section.
    wordModel_.emplace(engine, modelState_, level.wordMap, &level.coarseSection);
    coarseModel_.emplace(engine, modelState_, wordModel_->map());
    lowOrderModel_.emplace(engine);
  }
}

// The worker is joined before the maps it uses are released.
MainContextModel::~MainContextModel() { stopPipeline(); }

void MainContextModel::startPipeline() {
  // The worker's engine starts where this one starts: only before the first
  // bit.
  if (pipeline_ || steps_ != 0) return;
  // The worker is one of the threads the setting allows.
  if (!engine_.takeWorkerThread()) return;
  // Every map's part of a step side by side, so that a step is a few
  // whole cache lines.
  HashedContextMap* maps[3] = {mainMap_.get()};
  int count = 1;
  if (wordModels_) {
    maps[count++] = &wordModel_->map();
    maps[count++] = &lowOrderModel_->map();
  }
  size_t offsets[3];
  size_t bytes = 0;
  for (int i = 0; i < count; ++i) {
    offsets[i] = bytes;
    bytes += maps[i]->ringBytes();
  }
  const size_t stride = (bytes + 63) & ~size_t{63};
  auto pipeline = std::make_unique<ContextPipeline>(*this, engine_, stride);
  // The worker touches nothing before the first byte is pushed, so it may
  // start first; where no thread can be made, the run stays on this one.
  try {
    pipeline->start();
  } catch (const std::system_error&) {
    engine_.memory.giveBackHelpers(1);
    return;
  }
  pipeline_ = std::move(pipeline);
  for (int i = 0; i < count; ++i)
    maps[i]->splitSides(pipeline_->side(), pipeline_->ring(), ContextPipeline::kSteps, stride, offsets[i]);
  mixingCopy_ = modelState_;
  mixingState_ = &mixingCopy_;
}

void MainContextModel::stopPipeline() {
  if (!pipeline_) return;
  pipeline_.reset();
  engine_.memory.giveBackHelpers(1);
}

void MainContextModel::setOrderContexts(const ByteState& bs) {
  ModelState& ms = modelState_;
  const uint32_t c1 = static_cast<uint32_t>(bs.recentBytes[1]);
  const uint32_t c2 = bs.historyByte(bs.bytesCoded - 2);
  const uint32_t c3 = bs.historyByte(bs.bytesCoded - 3);
  if ((c2 == 46 || c2 == 63 || c2 == 33) && c1 != c2 && c3 != c2) {
    // A lone sentence end: a virtual zero byte goes between it and the byte
    // after it in every order hash.
    ms.sentenceEndBytes = ms.sentenceEndBytes * 256 + c2;
    for (int k = 13; k >= 1; --k) ms.orderHashes[k] = ms.orderHashes[k - 1] * 257u;
  }
  for (int k = 13; k >= 1; --k) ms.orderHashes[k] = ms.orderHashes[k - 1] * 257u + c1;
  static const int orders[6] = {3, 4, 5, 6, 8, 13};
  for (int k : orders) mainMap_->setContext(ms.orderHashes[k]);
  mainMap_->setContext(0);
  ms.sentenceEndBytes = ms.sentenceEndBytes * 256 + c1;
}

void MainContextModel::setContexts(const ByteState& bs) {
  // Every map's contexts for this byte are set first, so that their first
  // bucket loads run while the maps before them work.
  setOrderContexts(bs);
  if (wordModels_) {
    wordModel_->setContexts(bs);
    coarseModel_->setContexts(bs);
    lowOrderModel_->setContexts(bs);
  }
}

void MainContextModel::advanceContexts(ByteState& bs) {
  if (bs.bitPosition == 0) setContexts(bs);
  mainMap_->advance();
  if (wordModels_) {
    wordModel_->advance();
    lowOrderModel_->advance(bs);
  }
}

namespace {

// Each byte, but 10 and 32 mapped to 16 (a lookup instead of two tests).
struct BlankAsSixteen {
  uint8_t b[256] = {};
  constexpr BlankAsSixteen() {
    for (int c = 0; c < 256; ++c) b[c] = static_cast<uint8_t>(c == 10 || c == 32 ? 16 : c);
  }
};
constexpr BlankAsSixteen blankAsSixteen;

}  // namespace

void MainContextModel::selectWeightSets() {
  const ByteState& bs = engine_.byteState;
  const ModelState& ms = *mixingState_;
  // The last two bytes, a line end or a space counted as 16.
  const int a = blankAsSixteen.b[bs.recentBytes[1]];
  const int b = blankAsSixteen.b[bs.recentBytes[2]];
  int s = ms.spaceCount >> 2;
  if (s > 7) s = 7;
  const uint32_t L = ms.letterHistory;
  const int C = static_cast<int>(bs.classHistory & 0xFF);
  const int K = ms.knownOrder;
  const int pos = bs.bitPosition;
  const int P = bs.partialByte << (8 - pos);
  int fourth;
  if (pos == 0) {
    fourth = static_cast<int>((L >> 2) & 3) + (C & 12) + (a & 0xF0);
  } else {
    int w = P;
    if (pos == 1) w += bs.recentBytes[3] >> 1;
    const int t = pos >= 5 ? 5 : pos;
    fourth = (w & 0xC0) + (32 * t + (b >> 5)) * 8 + (a >> 5);
  }
  // Six selections; each one's sets follow those of the one before (896,
  // 1792, 1792, 1536, 1792 and 2048 of them).
  const int sets[kSelections] = {(s + 8 * K) * 16 + (C & 15),
                       896 + static_cast<int>((L >> 1) & 63) + ((C & 3) + 4 * K) * 64,
                       2688 + 256 * K + (C & 255),
                       4480 + fourth,
                       6016 + 256 * K + ((P & 0xF8) | ((a >> pos) & 0xF8)) + pos,
                       7808 + 256 * pos + static_cast<int>(((L << pos) & 255) >> pos) + (P & 255)};
  mixer_->selectSets(sets, kSelections);
}

void MainContextModel::startInputs() {
  WeightMixer& m = *mixer_;
  m.train();
  m.addInput(64);
  matchModel_.mix(m);
}

template <bool kBothHalves>
int MainContextModel::finishInputs() {
  ByteState& bs = engine_.byteState;
  ModelState& ms = *mixingState_;
  WeightMixer& m = *mixer_;
  const bool wordLevel = wordModels_;
  static const int runOrders[3] = {7, 9, 11};
  if (bs.bitPosition == 0) {
    // The run maps' lookups wait until the other maps have done their work
    // on this bit, so that the windows load meanwhile.
    for (int i = 0; i < 3; ++i) runMaps_[i]->prefetch(ms.orderHashes[runOrders[i]]);
    if (wordLevel) coarseModel_->setDirectContexts(ms);
  }

  const int first = m.inputCount();
  const int known = kBothHalves ? mainMap_->mix(m) : mainMap_->addInputs(m);
  ms.knownOrder = known - 1 > 0 ? known - 1 : 0;
  // The inputs of the order-13 and order-0 contexts count 1.5 times.
  const int per = (m.inputCount() - first) / 7;
  int16_t* in = m.inputs();
  // (3 x) / 2 is x + x / 2 (both round towards zero), kept to 16 bits.
  int i = first + 5 * per;
  const int end = first + 7 * per;
#if NUVOK_SSE2_FORMS
  // Eight at a time, the last step running past the end into room that the
  // inputs still to come overwrite (the mixer keeps spare room beyond its
  // inputs).
  static_assert(8 <= WeightMixer::kInputSpare);
  for (; i < end; i += 8) {
    __m128i* p = reinterpret_cast<__m128i*>(in + i);
    const __m128i x = _mm_loadu_si128(p);
    const __m128i half = _mm_srai_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 15)), 1);
    _mm_storeu_si128(p, _mm_add_epi16(x, half));
  }
#endif
  for (; i < end; ++i) in[i] = static_cast<int16_t>((3 * in[i]) / 2);
  // Everything the weight-set selection reads is final here; selecting now
  // lets the six rows load early.
  selectWeightSets();
  // Below level 4 the weights past the bit's inputs are never read. The
  // first three selections change only with a byte: after bit 0 their sets
  // are those the bit before has just read and trained.
  if (bs.bitPosition == 0) {
    if (wordLevel)
      m.prefetchSelected<kMixerInputs, kSelections>();
    else
      m.prefetchSelected<kInputsBelowWordLevel, kSelections>();
  } else {
    if (wordLevel)
      m.prefetchSelected<kMixerInputs, kSelections, kByteSelections>();
    else
      m.prefetchSelected<kInputsBelowWordLevel, kSelections, kByteSelections>();
  }

  // The run maps' three inputs come next; they are written last (below).
  int16_t* const runInputs = m.inputEnd();
  m.inputsAdded(3);
  if (wordLevel) {
    if (kBothHalves) {
      wordModel_->advanceAndAdd(m);
      coarseModel_->addInputs(m);
      lowOrderModel_->advanceAndAdd(bs, m);
    } else {
      wordModel_->addInputs(m);
      coarseModel_->addInputs(m);
      lowOrderModel_->addInputs(m);
    }
  }
  if (bs.bitPosition == 0) {
    for (int i = 0; i < 3; ++i) {
      runMaps_[i]->update(bs.recentBytes[1]);
      runMaps_[i]->setCurrent(ms.orderHashes[runOrders[i]]);
    }
  }
  const int pos = bs.bitPosition, partial = bs.partialByte;
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) runInputs[i] = static_cast<int16_t>(runMaps_[i]->inputAt(pos, partial));
  assert(m.inputCount() <= (wordLevel ? kMixerInputs : kInputsBelowWordLevel));
  return m.mix();
}

int MainContextModel::predict() {
  if (pipeline_) {
    startInputs();
    if (const ModelState* byteState = pipeline_->awaitStep(steps_)) mixingCopy_ = *byteState;
    const int p = finishInputs<false>();
    pipeline_->stepTaken(steps_++);
    return p;
  }
  // One thread: each map's two halves in a row, in the same order. The
  // contexts of a new byte come first, so that their buckets load while the
  // mixer learns the last bit (neither reads what the other writes).
  if (engine_.byteState.bitPosition == 0) setContexts(engine_.byteState);
  startInputs();
  ++steps_;
  return finishInputs<true>();
}

}  // namespace nuvok
