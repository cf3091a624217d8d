// The README's table of levels: one row per level, with the memory the
// level table sums for it (as --help prints it) and the models it runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/level_parameters.h"
#include "tests/support/test_support.h"

namespace nuvok::test {
namespace {

// The cells of the table row that starts with "| `-LEVEL` |" (empty when
// there is none).
std::vector<std::string> rowOf(const std::string& readme, int level) {
  const std::string start = "\n| `-" + std::to_string(level) + "` |";
  const size_t at = readme.find(start);
  if (at == std::string::npos) return {};
  const std::string row = readme.substr(at + 2, readme.find('\n', at + 1) - at - 2);
  std::vector<std::string> cells;
  for (size_t from = 0; from < row.size();) {
    const size_t bar = row.find('|', from);
    const std::string cell = row.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
    const size_t first = cell.find_first_not_of(' ');
    if (first != std::string::npos) cells.push_back(cell.substr(first, cell.find_last_not_of(' ') - first + 1));
    if (bar == std::string::npos) break;
    from = bar + 1;
  }
  return cells;
}

TEST(ReadmeLevels, EveryRowGivesTheLevelsMemoryAndModels) {
  const std::string readme = readFile(std::string(NUVOK_SOURCE_DIR) + "/README.md");
  ASSERT_NE(readme.find("| Level | Memory (MiB) | Models |"), std::string::npos);
  for (int level = kLowestLevel; level <= kHighestLevel; ++level) {
    SCOPED_TRACE(level);
    const std::vector<std::string> cells = rowOf(readme, level);
    ASSERT_EQ(cells.size(), 3u);
    std::string mib = formatMiB(levelMemory(level));
    mib.erase(mib.find(" MiB"));
    EXPECT_EQ(cells[1], mib);
    const LevelParameters p = levelParameters(level);
    EXPECT_EQ(cells[2].find("store") == 0, !p.modelled) << cells[2];
    EXPECT_EQ(cells[2].find("all models") == 0, p.wordModels) << cells[2];
  }
}

}  // namespace
}  // namespace nuvok::test
