#pragma once
// Everything a compression level fixes, in one table: the history buffer,
// which models run, the size of every model table, and the memory all of
// that takes. The engine of a run is built from its level's row (the
// history buffer, the models, the predictor); the memory that --help,
// --memory-limit and the statistics line give is the sum of what those
// allocations add to the run's memory account.
#include <cstdint>
#include <string>

#include "core/hashed_context_map.h"

namespace nuvok {

inline constexpr int kLowestLevel = 0;
inline constexpr int kHighestLevel = 9;

// The mixer of every level that models: its inputs per bit, weight sets,
// selections per bit and the weight every set starts with.
struct MixerShape {
  int inputs;
  int weightSets;
  int selections;
  int startWeight;
};
inline constexpr MixerShape kModelMixer = {443, 9856, 6, 224};

// The tables of the word-level models, the same at every level that runs
// them: the low-order model's five maps (one map object of five sections)
// and the coarse model's nine direct maps (entries each).
inline constexpr int kLowOrderSectionCount = 5;
inline constexpr MapSection kLowOrderSections[kLowOrderSectionCount] = {
    {8192, 2}, {16384, 4}, {65536, 3}, {32768, 4}, {131072, 3}};
inline constexpr int kCoarseDirectMapCount = 9;
inline constexpr int kCoarseDirectMapSizes[kCoarseDirectMapCount] = {65536, 65536, 65536, 65536, 65536,
                                                                     65536, 4096,  16384, 2048};

struct LevelParameters {
  int level;
  // The history buffer (bytes; a power of two).
  int64_t historyBytes;
  // From level 1: the bits are coded with the predictor, the refiners and
  // the models below. Level 0 stores, and allocates nothing but the history.
  bool modelled;
  // Match model: hash table entries.
  int64_t matchEntries;
  // Main map: the seven order contexts.
  MapSection mainMap;
  // The run maps of orders 7, 9 and 11 (elements).
  int64_t runMapEntries[3];
  // From level 4: the word, coarse and low-order models.
  bool wordModels;
  // The word map's 45 contexts and, as its second section, the coarse
  // model's six.
  MapSection wordMap;
  MapSection coarseSection;
};

// The row of `level` (kLowestLevel to kHighestLevel; any other level throws
// std::out_of_range).
LevelParameters levelParameters(int level);

// Bytes a run at `level` accounts (the statistics line's figure, which
// --help and --memory-limit give): the history buffer, and from level 1 every
// model table, the mixer and the refiners.
int64_t levelMemory(int level);

// What the second thread of a compression adds beside that (its own copy of
// the history, accounted apart): bytes at `level`.
int64_t secondThreadMemory(int level);

// "141.1 MiB": bytes in MiB with one decimal, as the memory of a level is
// shown to people.
std::string formatMiB(int64_t bytes);

}  // namespace nuvok
