// Fuzz target: a small archive made in process from the fuzzer's bytes,
// damaged as the same bytes say, then extracted in a fresh directory. The
// target aborts (and libFuzzer records the input) when
//   - a run crashes, makes a sanitizer report, calls exit() or ends with a
//     status other than 0 and 1;
//   - the archive has its integrity record and extraction leaves, under a
//     stored name, a file that differs from the original, or leaves any
//     other name (a damaged name, a temporary file) in its directory;
//   - the archive has its record and was changed, yet extraction ends with
//     exit status 0; or it was not changed and does not extract in full.
// A record-less archive is only run: without checksums a changed stored
// byte cannot be told from an intended one. That is an archive made with
// --bare, and one whose damage took every trace of its record (a cut of
// all of it and more): nothing of the tag "NVKCHECK" is left where a
// record could begin, after the magic line and 17 bytes.
//
// Input, byte by byte:
//   0       the level (modulo 3), --bare (bit 2), text (bit 3: each content
//           byte stands for a word, so that the word transform is used), the
//           number of files (bits 4-5, modulo 3, plus 1)
//   1-3     the files' lengths (up to 255 content bytes each)
//   then    the files' content bytes, one after another
//   then    up to 6 damage operations of 4 bytes each: the kind (modulo 5:
//           flip a bit, cut, insert, append, splice), a 16-bit offset (taken
//           modulo the archive's length), and an argument byte.
// Input bytes that run out read as 0.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace nuvok::fuzz;

std::string scratchBase;
std::string sourceDirectory;   // the files and the archive made of them
std::string extractDirectory;  // where the damaged archive is extracted

const char* const kWords[16] = {"the", "river", "ran", "under", "a", "grey", "sky", "while",
                                "children", "played", "The", "RIVER", "\n", ", ", "stones", "2024"};
const char* const kNames[3] = {"a.txt", "b.bin", "sub/c"};

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  unsigned byte() { return at_ < size_ ? data_[at_++] : 0; }
  bool done() const { return at_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Applies one damage operation to `archive`; `original` is the archive as
// made (the source of splices).
void damage(std::string& archive, const std::string& original, unsigned kind, unsigned offset, unsigned argument) {
  const size_t size = archive.size();
  if (size == 0) return;
  const size_t at = offset % size;
  switch (kind % 5) {
    case 0:  // flip one bit
      archive[at] = static_cast<char>(archive[at] ^ (1 << (argument & 7)));
      break;
    case 1:  // cut: keep the first bytes, or (odd argument) cut the last few
      archive.resize(argument & 1 ? size - std::min<size_t>(size, 1 + argument / 2) : at);
      break;
    case 2:  // insert 1 to 4 bytes of one value
      archive.insert(at, 1 + (argument & 3), static_cast<char>(argument));
      break;
    case 3:  // append: bytes of one value, or (argument 0) a second copy of the archive
      if (argument == 0)
        archive += original;
      else
        archive.append(argument % 64 + 1, static_cast<char>(argument * 37));
      break;
    default: {  // splice: copy a stretch of the original over another place
      const size_t from = (offset * 7 + argument) % original.size();
      const size_t length = std::min<size_t>({size_t{argument % 32 + 1}, original.size() - from, size - at});
      archive.replace(at, length, original, from, length);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scratchBase = setUpScratch("fuzz_damage");
  sourceDirectory = scratchBase + "/src";
  extractDirectory = scratchBase + "/out";
  if (mkdir(sourceDirectory.c_str(), 0755) != 0) fail("cannot create the source directory");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  const unsigned flags = in.byte();
  const int level = static_cast<int>(flags % 3);
  const bool bare = flags & 4;
  const bool text = flags & 8;
  const int count = static_cast<int>((flags >> 4) % 3) + 1;
  unsigned lengths[3];
  for (unsigned& length : lengths) length = in.byte();
  std::vector<std::string> originals;
  for (int i = 0; i < count; ++i) {
    std::string content;
    for (unsigned j = 0; j < lengths[i]; ++j) {
      const unsigned b = in.byte();
      if (text)
        content += std::string(kWords[b % 16]) + (b & 16 ? " " : "");
      else
        content += static_cast<char>(b);
    }
    originals.push_back(content);
  }

  // Make the archive (the directory keeps the dictionary file between runs).
  for (const std::string& name : entries(sourceDirectory))
    if (name != "temp_ZNTW_dict1.dic") removeTree(sourceDirectory + "/" + name);
  if (mkdir((sourceDirectory + "/sub").c_str(), 0755) != 0) fail("cannot create a source directory");
  std::vector<std::string> args = {"nuvok", "-" + std::to_string(level), "a.nvk"};
  if (bare) args.insert(args.begin() + 1, "--bare");
  for (int i = 0; i < count; ++i) {
    writeWhole(sourceDirectory + "/" + kNames[i], originals[i]);
    args.push_back(kNames[i]);
  }
  if (runIn(sourceDirectory, args) != 0) fail("the archive could not be made");
  const std::string original = readWhole(sourceDirectory + "/a.nvk");

  std::string archive = original;
  for (int op = 0; op < 6 && !in.done(); ++op) {
    const unsigned kind = in.byte();
    const unsigned offset = in.byte() | in.byte() << 8;
    damage(archive, original, kind, offset, in.byte());
  }

  removeTree(extractDirectory);
  if (mkdir(extractDirectory.c_str(), 0755) != 0) fail("cannot create the extraction directory");
  writeWhole(extractDirectory + "/a.nvk", archive);
  const int status = runIn(extractDirectory, {"nuvok", "a.nvk"});
  const size_t magicEnd = archive.find('\n');
  const size_t tag = magicEnd == std::string::npos ? std::string::npos : archive.find("NVKCHECK", magicEnd + 18);
  if (bare || tag == std::string::npos) return 0;

  const bool changed = archive != original;
  if (changed && status == 0) fail("a damaged archive extracted with exit status 0");
  for (const std::string& name : entries(extractDirectory)) {
    if (name == "a.nvk") continue;
    if (name != "a.txt" && name != "b.bin" && name != "sub") {
      std::fprintf(stderr, "fuzz_damage: extraction left \"%s\"\n", name.c_str());
      std::abort();
    }
  }
  for (int i = 0; i < count; ++i) {
    const std::string path = extractDirectory + "/" + kNames[i];
    struct stat st;
    const bool present = lstat(path.c_str(), &st) == 0;
    if (present && (!S_ISREG(st.st_mode) || readWhole(path) != originals[i])) {
      std::fprintf(stderr, "fuzz_damage: %s differs from the original\n", kNames[i]);
      std::abort();
    }
    if (!changed && !present) fail("the intact archive did not extract in full");
  }
  for (const std::string& name : entries(extractDirectory + "/sub"))
    if (name != "c") {
      std::fprintf(stderr, "fuzz_damage: extraction left \"sub/%s\"\n", name.c_str());
      std::abort();
    }
  if (!changed && status != 0) fail("the intact archive failed to extract");
  return 0;
}
