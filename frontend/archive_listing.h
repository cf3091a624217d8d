#pragma once
// The listing of an archive's contents, taken from its header alone: one row
// per stored file, then the total. Nothing is decoded.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace nuvok {

struct ListingRow {
  int64_t size;
  std::string name;
};

// The rows of the header lines from the archive's current position (right
// after the magic line) up to the byte 26, or up to a negative size or
// running total, where reading the header ends.
std::vector<ListingRow> headerRows(std::FILE* archive);

// Prints the rows, each as the size right-aligned in 10 columns, two blanks
// and the name (escaped on a terminal), then "SIZE  total, N files".
void printListing(const std::vector<ListingRow>& rows, std::FILE* out);

}  // namespace nuvok
