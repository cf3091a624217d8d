// The listing: rows read from the header alone, printed one per file with
// the total.
#include "frontend/archive_listing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace nuvok {
namespace {

std::vector<ListingRow> rowsOf(const std::string& header) {
  std::FILE* f = std::tmpfile();
  std::fwrite(header.data(), 1, header.size(), f);
  std::rewind(f);
  std::vector<ListingRow> rows = headerRows(f);
  std::fclose(f);
  return rows;
}

std::string printed(const std::vector<ListingRow>& rows) {
  std::FILE* f = std::tmpfile();
  printListing(rows, f);
  std::string text(static_cast<size_t>(std::ftell(f)), '\0');
  std::rewind(f);
  text.resize(std::fread(text.data(), 1, text.size(), f));
  std::fclose(f);
  return text;
}

struct ListingCase {
  std::string header;  // the header after the magic line
  std::string listing;
};

class ListingTest : public ::testing::TestWithParam<ListingCase> {};

TEST_P(ListingTest, ListsTheHeader) { EXPECT_EQ(printed(rowsOf(GetParam().header)), GetParam().listing); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ListingTest,
    ::testing::Values(
        ListingCase{"\x1a", "         0  total, 0 files\n"},
        ListingCase{"5\ta\r\n\x1a", "         5  a\n         5  total, 1 file\n"},
        ListingCase{"12\tdocs/a b\r\n1234567890\tbig\r\n\x1a" "coded",
                    "        12  docs/a b\n1234567890  big\n1234567902  total, 2 files\n"},
        ListingCase{"3\tx\ty\r\n\x1a", "         3  x\ty\n         3  total, 1 file\n"},  // later TABs are the name's
        ListingCase{"4\r\n\x1a", "         4  \n         4  total, 1 file\n"},           // no TAB: the empty name
        // a negative size, or a total of 2 GiB or more, ends the header
        ListingCase{"1\ta\r\n-1\tError: over 2 GB\r\n7\tb\r\n", "         1  a\n         1  total, 1 file\n"},
        ListingCase{"2147483647\ta\r\n1\tb\r\n\x1a", "2147483647  a\n2147483647  total, 1 file\n"},
        // the byte 26 ends the header, whatever follows
        ListingCase{"1\ta\r\n\x1a" "2\tb\r\n", "         1  a\n         1  total, 1 file\n"}));

}  // namespace
}  // namespace nuvok
