// The progress line's text: its fields at given figures, and how it fits a
// width.
#include "frontend/progress_display.h"

#include <gtest/gtest.h>

#include <string>

namespace nuvok {
namespace {

// One row of the table below, filled by position. The title becomes the suffix of the test's name,
// so it must be unique and hold only letters, digits and underscores.
struct LineCase {
  const char* title;
  // In order: bytes done, bytes in total, seconds elapsed, number of the current file, number of
  // files, its name.
  ProgressFigures figures;
  // In columns, not bytes. The cut lines stop one column short of it: at 90 the expected text
  // takes 89.
  int width;
  std::string line;
};

class ProgressLineText : public ::testing::TestWithParam<LineCase> {};

TEST_P(ProgressLineText, IsExactly) { EXPECT_EQ(progressLine(GetParam().figures, GetParam().width), GetParam().line); }

// In "middle", 3100000 bytes in 7.7 s give about 402597 B/s, shown as 403 KB/s, and the 3800000
// left need 9.4 s, shown as 0:09. With no bytes done there is no rate, hence the dashes.
// Percentages round (5.26 to 5.3), yet stay at 99.9 until the last byte is done.
INSTANTIATE_TEST_SUITE_P(
    Figures, ProgressLineText,
    ::testing::Values(
        LineCase{"start", {0, 6900000, 0.2, 1, 12, "docs/a.txt"}, 100,
                 "  0.0%  0 B of 6.9 MB  --/s  0:00  --:-- left  file 1 of 12 docs/a.txt"},
        LineCase{"middle", {3100000, 6900000, 7.7, 3, 12, "docs/a.txt"}, 100,
                 " 44.9%  3.1 MB of 6.9 MB  403 KB/s  0:07  0:09 left  file 3 of 12 docs/a.txt"},
        LineCase{"almost_done_is_not_100", {6899999, 6900000, 20, 12, 12, "z"}, 100,
                 " 99.9%  6.9 MB of 6.9 MB  345 KB/s  0:20  0:00 left  file 12 of 12 z"},
        LineCase{"done", {6900000, 6900000, 20, 12, 12, "z"}, 100,
                 "100.0%  6.9 MB of 6.9 MB  345 KB/s  0:20  0:00 left  file 12 of 12 z"},
        LineCase{"hours", {100000000, 1900000000, 3723, 1, 1, "big"}, 100,
                 "  5.3%  100 MB of 1.9 GB  26.9 KB/s  1:02:03  18:36:54 left  file 1 of 1 big"},
        // the name's start is cut, its end kept
        LineCase{"name_cut", {3100000, 6900000, 7.7, 3, 12, "docs/some/deep/tree/of/notes.txt"}, 90,
                 " 44.9%  3.1 MB of 6.9 MB  403 KB/s  0:07  0:09 left  file 3 of 12 ...ep/tree/of/notes.txt"},
        // narrower: the elapsed time goes, then the bytes, then the rate, to
        // keep 20 columns for the name
        LineCase{"narrower", {3100000, 6900000, 7.7, 3, 12, "docs/some/deep/tree/of/notes.txt"}, 80,
                 " 44.9%  403 KB/s  0:09 left  file 3 of 12 docs/some/deep/tree/of/notes.txt"},
        LineCase{"narrow", {3100000, 6900000, 7.7, 3, 12, "docs/some/deep/tree/of/notes.txt"}, 60,
                 " 44.9%  0:09 left  file 3 of 12 ...e/deep/tree/of/notes.txt"},
        // UTF-8 names are cut at whole characters and counted by them
        LineCase{"utf8_name", {0, 1000, 0, 1, 1, "docs/r\xC3\xA9sum\xC3\xA9s/\xC3\xA9t\xC3\xA9.txt"}, 34,
                 "  0.0%  file 1 of 1 ...\xC3\xA9s/\xC3\xA9t\xC3\xA9.txt"},
        LineCase{"no_room_for_a_name", {0, 1000, 0, 1, 1, "name"}, 20, "  0.0%  file 1 of 1"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.title); });

TEST(ProgressText, BytesAndClock) {
  EXPECT_EQ(byteText(0), "0 B");
  EXPECT_EQ(byteText(999), "999 B");
  EXPECT_EQ(byteText(1000), "1.0 KB");
  EXPECT_EQ(byteText(99940), "99.9 KB");
  EXPECT_EQ(byteText(402000), "402 KB");
  // 999.949 rounds to 1000 and keeps its unit; one byte more moves to the next unit, before a full
  // 1000000.
  EXPECT_EQ(byteText(999949), "1000 KB");
  EXPECT_EQ(byteText(999950), "1.0 MB");
  EXPECT_EQ(byteText(1900000000), "1.9 GB");
  EXPECT_EQ(clockText(0), "0:00");
  // Part seconds are dropped, not rounded, so 59.9 does not become 1:00.
  EXPECT_EQ(clockText(59.9), "0:59");
  EXPECT_EQ(clockText(754), "12:34");
  // 3600 + 2 * 60 + 3: minutes get two digits once hours are shown.
  EXPECT_EQ(clockText(3723), "1:02:03");
}

}  // namespace
}  // namespace nuvok
