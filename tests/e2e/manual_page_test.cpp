// The manual page docs/nuvok.1: it renders without a single warning, and it
// says what a user needs (sections, level memory, extraction rules, files,
// exit status, limits, examples) in the words the program uses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/level_parameters.h"
#include "tests/support/test_support.h"

namespace nuvok::test {
namespace {

const std::string kPage = std::string(NUVOK_SOURCE_DIR) + "/docs/nuvok.1";

bool haveGroff() { return runIn(".", "command -v groff").exitStatus == 0; }

// Checks a page with every warning enabled and no output.
RunResult checkPage(const std::string& page) {
  return runIn(".", "groff -man -Tutf8 -ww -z " + shellQuote(page));
}

// The page as plain text: no hyphenation, no bold or underline, every run of
// white space made one blank, typographic minus signs made ASCII.
std::string renderedText() {
  const RunResult r = runIn(".", "groff -man -Tutf8 -rHY=0 -P-cbou " + shellQuote(kPage));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  std::string text;
  bool blank = false;
  for (size_t i = 0; i < r.out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(r.out[i]);
    // U+2212 MINUS SIGN and U+2010 HYPHEN, as some groff set-ups render \-.
    if (c == 0xE2 && i + 2 < r.out.size()) {
      const std::string seq = r.out.substr(i, 3);
      if (seq == "\xE2\x88\x92" || seq == "\xE2\x80\x90") {
        text += '-';
        blank = false;
        i += 2;
        continue;
      }
    }
    if (c == ' ' || c == '\n' || c == '\t') {
      if (!blank) text += ' ';
      blank = true;
    } else {
      text += static_cast<char>(c);
      blank = false;
    }
  }
  return text;
}

class ManualPage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kPage)) << kPage;
    ASSERT_TRUE(haveGroff()) << "groff is needed to check the manual page (Debian package groff-base)";
  }
};

TEST_F(ManualPage, RendersWithoutWarnings) {
  const RunResult r = checkPage(kPage);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.err, "") << "groff warnings for " << kPage;

  // The check itself must be able to fail: a page with an unknown macro and a
  // stray escape gives warnings under the same command.
  ScratchDir dir;
  writeFile(dir.file("broken.1"), ".TH BROKEN 1\n.SH NAME\n.XY broken\nbad \\q escape\n");
  const RunResult broken = checkPage(dir.file("broken.1"));
  EXPECT_NE(broken.err.find("warning"), std::string::npos) << broken.err;
}

TEST_F(ManualPage, HasTheSectionsInOrderAndNoPointersElsewhere) {
  const std::string text = renderedText();
  const std::vector<std::string> sections = {"NAME",     "SYNOPSIS", "DESCRIPTION", "OPTIONS",  "READING NAMES",
                                             "EXTRACTION", "FILES",  "EXIT STATUS", "LIMITS", "EXAMPLES"};
  size_t at = 0;
  for (const std::string& s : sections) {
    const size_t found = text.find(" " + s + " ", at);
    ASSERT_NE(found, std::string::npos) << "section " << s << " missing or out of order";
    at = found + s.size();
  }
  EXPECT_EQ(text.find("SEE ALSO"), std::string::npos);
}

// The memory of each level is the level table's figure, as --help gives it.
TEST_F(ManualPage, GivesTheMemoryOfEveryLevel) {
  const std::string text = renderedText();
  for (int level = kLowestLevel; level <= kHighestLevel; ++level) {
    const std::string entry = "-" + std::to_string(level) + " " + formatMiB(levelMemory(level)) + ".";
    EXPECT_NE(text.find(entry), std::string::npos) << entry;
  }
  EXPECT_NE(text.find("-0 0.5 MiB. Store: no modelling"), std::string::npos);
  EXPECT_NE(text.find("-4 141.1 MiB. The default."), std::string::npos);
}

TEST_F(ManualPage, DescribesExtractionFilesExitStatusAndLimits) {
  const std::string text = renderedText();
  const std::vector<std::string> phrases = {
      // names on standard input
      "Enter names of files to compress, followed by blank line",
      "until an empty line",
      // extraction: compare, never overwrite, the words the program prints
      "An existing file is never overwritten.",
      "identical",
      "differ at n: file=a archive=b",
      "file is longer",
      "../x",
      "a/../../x",
      "leading slashes are removed",
      "Missing parent directories",
      "Archive name is truncated",
      // files
      "./temp_ZNTW_dict1.dic",
      "program directory/temp_ZNTW_dict*.dic",
      "replaces the built-in dictionary",
      // exit status and limits
      "EXIT STATUS 0 Every named input was stored (extracting: every file was extracted, or compared identical",
      " 1 An error: any input was left out (missing, unreadable, not a regular file, a refused name)",
      "the archive of the others is still written, and the last line on standard error says how many were left out",
      "differs from the existing file (differ at, file is longer)",
      "less than 2 GB",
      "stored order",
      // the integrity record and verified extraction
      "--bare",
      "INTEGRITY RECORD",
      "carries no checksums: extracted files cannot be verified",
      "the integrity record of archive is damaged",
      "is damaged (header)",
      "the files after name cannot be trusted; extraction stopped",
      "changed while being read",
      "changed while it was being archived; its stored bytes are not extracted",
      "left by a run that ended early; removed",
      "takes its name only when it is complete",
      "128+n Interrupted by signal n",
      // threads
      "uses a second thread when the machine has two or more processors",
      "The archive is the same byte for byte whatever the number of threads.",
      "always run on one thread",
      "NUVOK_THREADS=1 keeps compression on one thread.",
      // examples
      "find docs -type f | nuvok -6 docs.nvk",
      "more < docs.nvk",
      "nuvok ../docs.nvk",
  };
  for (const std::string& phrase : phrases) EXPECT_NE(text.find(phrase), std::string::npos) << phrase;
}

// Every option that --help lists has its entry in OPTIONS, under the same
// spelling.
TEST_F(ManualPage, DocumentsEveryOptionOfTheHelpText) {
  const std::string text = renderedText();
  const size_t options = text.find(" OPTIONS ");
  ASSERT_NE(options, std::string::npos);
  const std::string help = runIn(".", shellQuote(NUVOK_BINARY) + " --help").out;
  std::vector<std::string> spellings;
  for (size_t at = help.find("\nOptions:\n"); at != std::string::npos && at < help.size();) {
    const size_t end = help.find('\n', at + 1);
    const std::string line = help.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    at = end;
    if (line.empty()) {
      if (!spellings.empty()) break;
      continue;
    }
    // "  -c, --create   ..." or "      --null   ...": the words before the description.
    for (size_t i = 0; i < line.size() && i < 26; ++i) {
      if (line[i] != '-' || (i > 0 && line[i - 1] != ' ')) continue;
      size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != ',') ++j;
      spellings.push_back(line.substr(i, j - i));
      i = j;
    }
  }
  ASSERT_GE(spellings.size(), 15u) << help;
  for (const std::string& spelling : spellings)
    EXPECT_NE(text.find(" " + spelling, options), std::string::npos) << spelling;
}

}  // namespace
}  // namespace nuvok::test
