// The README's examples, run exactly as written: the shell lines of the fenced
// block that follows the marker "<!-- examples -->", one at a time, in a
// scratch copy of README.md and docs/ with the built program on PATH.
//
// What each line must do is read from its effect, not from its text:
//   - a line after which a new archive exists created it: the archive has the
//     magic line and lists every stored file with its size;
//   - a line that prints an archive's header ("more < archive") shows exactly
//     that text header;
//   - a line that lists an archive prints one row per stored file (size right-
//     aligned in 10 columns, two blanks, name) and the total row, nothing else;
//   - any other line that runs nuvok unpacks or tests: every stored file is
//     "extracted" (and then identical to its original), "identical", or
//     "decoded, not verified (no checksums)".
// Every line must end with status 0, and the block as a whole must create an
// archive from names on the command line, one from names piped in, view one,
// list one, test one, extract into another directory (-C) and compare.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace nuvok::test {
namespace fs = std::filesystem;
namespace {

const std::string kSource = NUVOK_SOURCE_DIR;

std::vector<std::string> exampleLines(const std::string& readme) {
  std::vector<std::string> lines;
  const size_t marker = readme.find("<!-- examples -->");
  if (marker == std::string::npos) return lines;
  const size_t open = readme.find("```sh\n", marker);
  if (open == std::string::npos) return lines;
  const size_t begin = open + 6;
  const size_t close = readme.find("\n```", begin - 1);
  if (close == std::string::npos) return lines;
  std::istringstream block(readme.substr(begin, close - begin));
  for (std::string line; std::getline(block, line);) {
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    lines.push_back(line);
  }
  return lines;
}

struct StoredFile {
  long long size;
  std::string name;
};

// The text header of an archive: everything before the byte 26.
std::string headerOf(const std::string& archive) {
  const std::string bytes = readFile(archive);
  const size_t end = bytes.find('\x1a');
  return end == std::string::npos ? bytes : bytes.substr(0, end);
}

std::vector<StoredFile> storedFiles(const std::string& header) {
  std::vector<StoredFile> files;
  std::istringstream lines(header);
  std::string line;
  std::getline(lines, line);  // the magic line
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    files.push_back({std::stoll(line.substr(0, tab)), line.substr(tab + 1)});
  }
  return files;
}

// The listing the program prints for an archive with this header.
// The listing of the stored files with the integrity record's columns: each
// file's mode and modification time as they are now (the README's archives
// are made from the files beside them).
std::string listingOf(const std::vector<StoredFile>& files, const std::string& dir) {
  std::string text;
  long long total = 0;
  char row[96];
  for (const StoredFile& f : files) {
    struct stat st {};
    stat((dir + "/" + f.name).c_str(), &st);
    std::string mode = "-rwxrwxrwx";
    for (int bit = 0; bit < 9; ++bit)
      if (!(st.st_mode & (0400u >> bit))) mode[1 + bit] = '-';
    std::tm parts{};
    localtime_r(&st.st_mtim.tv_sec, &parts);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &parts);
    std::snprintf(row, sizeof row, "%s %s %10lld  ", mode.c_str(), when, f.size);
    text += row + f.name + "\n";
    total += f.size;
  }
  std::snprintf(row, sizeof row, "%31s%10lld  total, %zu file%s\n", "", total, files.size(), files.size() == 1 ? "" : "s");
  return text + row;
}

std::set<std::string> archivesIn(const std::string& dir) {
  std::set<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file() && entry.path().extension() == ".nvk") found.insert(entry.path().string());
  return found;
}

// "size\tname: result" lines of a run; the result without the progress
// counter that overwrote itself with backspaces before it.
std::map<std::string, std::string> perFileResults(const std::string& out) {
  std::map<std::string, std::string> results;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const size_t tab = line.find('\t');
    const size_t colon = line.find(": ", tab == std::string::npos ? 0 : tab);
    if (tab == std::string::npos || colon == std::string::npos) continue;
    if (line.find_first_not_of("0123456789") != tab) continue;
    std::string result = line.substr(colon + 2);
    const size_t backspace = result.rfind('\b');
    if (backspace != std::string::npos) result = result.substr(backspace + 1);
    results[line.substr(tab + 1, colon - tab - 1)] = result;
  }
  return results;
}

TEST(ReadmeExamples, RunAsWritten) {
  const std::vector<std::string> lines = exampleLines(readFile(kSource + "/README.md"));
  ASSERT_GE(lines.size(), 5u) << "README.md has no examples block after <!-- examples -->";

  ScratchDir dir;
  fs::create_directory(dir.file("bin"));
  fs::copy_file(NUVOK_BINARY, dir.file("bin/nuvok"));
  fs::copy_file(kSource + "/README.md", dir.file("README.md"));
  fs::copy(kSource + "/docs", dir.file("docs"), fs::copy_options::recursive);
  const std::string path = "PATH=" + shellQuote(dir.file("bin")) + ":\"$PATH\"; ";

  int createdFromArguments = 0, createdFromInput = 0, viewed = 0, listed = 0, tested = 0, extracted = 0, compared = 0,
      textNotes = 0, extractedElsewhere = 0;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const std::set<std::string> before = archivesIn(dir.path());
    // The newline ends the line's own comment before the helper's closing parenthesis.
    const RunResult r = runIn(dir.path(), path + line + "\n");
    ASSERT_EQ(r.exitStatus, 0) << "stdout:\n" << r.out << "\nstderr:\n" << r.err;
    const std::set<std::string> after = archivesIn(dir.path());

    std::vector<std::string> created;
    for (const std::string& a : after)
      if (!before.count(a)) created.push_back(a);

    if (!created.empty()) {
      for (const std::string& archive : created) {
        const std::string header = headerOf(archive);
        EXPECT_EQ(header.compare(0, 7, "nuvok -"), 0) << archive;
        const std::vector<StoredFile> files = storedFiles(header);
        ASSERT_FALSE(files.empty()) << archive << " stores no file";
        for (const StoredFile& f : files) {
          ASSERT_TRUE(fs::is_regular_file(dir.file(f.name))) << f.name;
          EXPECT_EQ(static_cast<long long>(fs::file_size(dir.file(f.name))), f.size) << f.name;
        }
      }
      if (line.find('|') != std::string::npos)
        ++createdFromInput;
      else
        ++createdFromArguments;
      if (r.out.find("(text)") != std::string::npos) ++textNotes;
      continue;
    }

    bool printedHeader = false;
    for (const std::string& archive : after) {
      const std::string header = headerOf(archive);
      if (r.out.compare(0, header.size(), header) == 0 && !storedFiles(header).empty()) printedHeader = true;
    }
    if (printedHeader) {
      ++viewed;
      continue;
    }
    bool printedListing = false;
    for (const std::string& archive : after)
      if (r.out == listingOf(storedFiles(headerOf(archive)), dir.path())) printedListing = true;
    if (printedListing) {
      ++listed;
      continue;
    }

    ASSERT_NE(line.find("nuvok"), std::string::npos) << "a line that neither creates, views nor unpacks";
    const std::map<std::string, std::string> results = perFileResults(r.out);
    ASSERT_FALSE(results.empty()) << r.out;
    for (const auto& [name, result] : results) {
      SCOPED_TRACE(name);
      if (result.rfind("extracted", 0) == 0) {
        // The copy is somewhere below the scratch directory, not the original.
        int copies = 0;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
          const std::string p = entry.path().string();
          if (p == dir.file(name) || p.size() <= name.size() + 1) continue;
          if (p.compare(p.size() - name.size() - 1, name.size() + 1, "/" + name) != 0) continue;
          EXPECT_TRUE(filesEqual(p, dir.file(name))) << p;
          ++copies;
        }
        EXPECT_GE(copies, 1) << "no extracted copy found";
        ++extracted;
        if (line.find(" -C ") != std::string::npos || line.find("--directory") != std::string::npos)
          ++extractedElsewhere;
      } else if (result == "verified") {
        ++tested;
      } else {
        EXPECT_EQ(result.rfind("identical", 0), 0u) << result;
        ++compared;
      }
    }
  }

  EXPECT_GE(createdFromArguments, 1) << "no example creates an archive from names given as arguments";
  EXPECT_GE(createdFromInput, 1) << "no example creates an archive from names piped to standard input";
  EXPECT_GE(viewed, 1) << "no example views an archive's contents";
  EXPECT_GE(listed, 1) << "no example lists an archive (--list)";
  EXPECT_GE(tested, 1) << "no example tests an archive (--test)";
  EXPECT_GE(extractedElsewhere, 1) << "no example extracts into another directory (-C)";
  EXPECT_GE(extracted, 1) << "no example extracts a file";
  EXPECT_GE(compared, 1) << "no example compares a file with its stored copy";
  EXPECT_GE(textNotes, 1) << "no example file went through the word transform (\"(text)\")";
}

}  // namespace
}  // namespace nuvok::test
