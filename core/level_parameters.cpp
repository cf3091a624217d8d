#include "core/level_parameters.h"

#include <cstdio>
#include <stdexcept>

#include "core/aligned_array.h"
#include "core/direct_map.h"
#include "core/refinement_chain.h"
#include "core/run_map.h"
#include "core/weight_mixer.h"

namespace nuvok {

namespace {

// Each size as a power of two: the history buffer (bytes), the match table
// (entries), the main map (bytes), the run maps (elements), the word map and
// the coarse section (bytes). Each level up doubles every one of them.
struct LevelShifts {
  int history, match, mainMap, runMaps[3], wordMap, coarse;
};

constexpr LevelShifts kShifts[kHighestLevel + 1] = {
    // history match main  run maps      word coarse
    {19, 0, 0, {0, 0, 0}, 0, 0},  // store
    {20, 17, 22, {13, 13, 14}, 0, 0},
    {21, 18, 23, {14, 14, 15}, 0, 0},
    {22, 19, 24, {15, 15, 16}, 0, 0},
    {23, 20, 25, {16, 16, 17}, 26, 21},  // the word-level models from here on
    {24, 21, 26, {17, 17, 18}, 27, 22},
    {25, 22, 27, {18, 18, 19}, 28, 23},
    {26, 23, 28, {19, 19, 20}, 29, 24},
    {27, 24, 29, {20, 20, 21}, 30, 25},
    {28, 25, 30, {21, 21, 22}, 31, 26},
};

// 2^shift; 0 for a table the level does not have.
constexpr int64_t power(int shift) { return shift == 0 ? 0 : int64_t{1} << shift; }

}  // namespace

LevelParameters levelParameters(int level) {
  if (level < kLowestLevel || level > kHighestLevel) throw std::out_of_range("no such compression level");
  const LevelShifts& s = kShifts[level];
  LevelParameters p{};
  p.level = level;
  p.historyBytes = power(s.history);
  p.modelled = s.match != 0;
  p.matchEntries = power(s.match);
  p.mainMap = {power(s.mainMap), 7};
  for (int i = 0; i < 3; ++i) p.runMapEntries[i] = power(s.runMaps[i]);
  p.wordModels = s.wordMap != 0;
  p.wordMap = {power(s.wordMap), 45};
  p.coarseSection = {power(s.coarse), 6};
  return p;
}

int64_t levelMemory(int level) {
  const LevelParameters p = levelParameters(level);
  int64_t bytes = AlignedArray<uint8_t>::accountedBytes(p.historyBytes);
  if (!p.modelled) return bytes;
  bytes += RefinementChain::accountedBytes();
  bytes += AlignedArray<int32_t>::accountedBytes(p.matchEntries);
  bytes += HashedContextMap::accountedBytes(&p.mainMap, 1);
  for (const int64_t entries : p.runMapEntries) bytes += RunMap::accountedBytes(entries);
  bytes += WeightMixer::accountedBytes(kModelMixer.inputs, kModelMixer.weightSets, kModelMixer.selections);
  if (!p.wordModels) return bytes;
  const MapSection word[2] = {p.wordMap, p.coarseSection};
  bytes += HashedContextMap::accountedBytes(word, 2);
  bytes += DirectMapSet::accountedBytes(kCoarseDirectMapSizes, kCoarseDirectMapCount);
  bytes += HashedContextMap::accountedBytes(kLowOrderSections, kLowOrderSectionCount);
  return bytes;
}

int64_t secondThreadMemory(int level) {
  const LevelParameters p = levelParameters(level);
  return p.modelled ? AlignedArray<uint8_t>::accountedBytes(p.historyBytes) : 0;
}

std::string formatMiB(int64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

}  // namespace nuvok
