// The speeds and sizes the README claims are bench/RESULTS.md's current
// figures, word for word, and its charts are drawn from that file's table.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace nuvok::test {
namespace {

const std::string kSource = NUVOK_SOURCE_DIR;

// The text between "<!-- NAME -->" and "<!-- /NAME -->", or "" without them.
std::string block(const std::string& text, const std::string& name) {
  const std::string open = "<!-- " + name + " -->", close = "<!-- /" + name + " -->";
  const size_t begin = text.find(open);
  const size_t end = text.find(close);
  if (begin == std::string::npos || end == std::string::npos || end < begin) return "";
  return text.substr(begin + open.size(), end - begin - open.size());
}

TEST(ReadmeFigures, QuoteTheCurrentFiguresOfTheResults) {
  const std::string readme = readFile(kSource + "/README.md");
  const std::string results = readFile(kSource + "/bench/RESULTS.md");
  const std::string quoted = block(readme, "current-figures");
  ASSERT_GT(quoted.size(), 200u) << "README.md has no current-figures block";
  EXPECT_EQ(quoted, block(results, "current-figures"));
  // bench/RESULTS.md starts with them.
  EXPECT_LT(results.find("<!-- current-figures -->"), results.find("\n## ", results.find("## Current figures") + 1));
}

// The level-4 speeds of the README's introduction agree with the block's
// ranges to within a tenth (an order of magnitude never passes).
TEST(ReadmeFigures, IntroductionAgreesWithThem) {
  const std::string readme = readFile(kSource + "/README.md");
  const std::string figures = block(readme, "current-figures");
  std::smatch m;
  const std::regex ranges(R"(\*\*(\d+)–(\d+) KB/s\*\* on two threads[^*]*\*\*(\d+)–(\d+) KB/s\*\* on one thread)");
  ASSERT_TRUE(std::regex_search(figures, m, ranges)) << figures;
  const std::vector<double> measured = {std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])};
  std::string intro = readme.substr(0, readme.find("\n## "));
  for (char& c : intro)
    if (c == '\n') c = ' ';
  const std::regex claims(R"(about (\d+) to (\d+) KB per second on two threads and extracts them at about (\d+) to (\d+) KB per second on one)");
  ASSERT_TRUE(std::regex_search(intro, m, claims)) << intro;
  for (size_t i = 0; i < measured.size(); ++i) {
    const double claimed = std::stod(m[i + 1]);
    EXPECT_NEAR(claimed / measured[i], 1.0, 0.1) << claimed << " against " << measured[i];
  }
}

TEST(ReadmeFigures, ChartsShowEveryPointOfTheirTable) {
  const std::string table = block(readFile(kSource + "/bench/RESULTS.md"), "chart-data");
  std::vector<std::string> labels;
  const std::regex row(R"(\n\| ([^|]*[^ |]) \| \d+ \| \d+ \| \d+ \|)");
  for (std::sregex_iterator it(table.begin(), table.end(), row), end; it != end; ++it) labels.push_back((*it)[1]);
  ASSERT_GE(labels.size(), 8u) << table;
  for (const char* chart : {"compression.svg", "extraction.svg"}) {
    SCOPED_TRACE(chart);
    const std::string svg = readFile(kSource + "/bench/" + chart);
    ASSERT_FALSE(svg.empty());
    size_t points = 0;
    for (const std::string& label : labels) {
      EXPECT_NE(svg.find(">" + label + "</tspan>"), std::string::npos) << label;
      for (size_t at = svg.find(">" + label + "</tspan>"); at != std::string::npos;
           at = svg.find(">" + label + "</tspan>", at + 1))
        ++points;
    }
    // Each label once: no point of an older table left in the chart.
    EXPECT_EQ(points, labels.size());
  }
  // The README shows both charts.
  const std::string readme = readFile(kSource + "/README.md");
  EXPECT_NE(readme.find("bench/compression.svg"), std::string::npos);
  EXPECT_NE(readme.find("bench/extraction.svg"), std::string::npos);
}

}  // namespace
}  // namespace nuvok::test
