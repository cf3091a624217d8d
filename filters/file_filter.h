#pragma once
// The per-file filter interface, the pass-through filter and the factory that
// picks a filter for each archived file.
#include <cstdio>

#include "core/scratch_space.h"
#include "wordtransform/transform_state.h"

namespace nuvok {

// Where filters take coded bytes from when unpacking: the run's coder, which
// belongs to the front end.
class CodedByteSource {
 public:
  // Next byte of the coded stream (0..255; -1 at the end of a level-0 archive).
  virtual int decodeByte() = 0;
  // The coded stream needed bytes the archive does not have.
  virtual bool truncated() const = 0;

 protected:
  ~CodedByteSource() = default;
};

class WordFilter;

// The filter choice of one run: the filter type of the file at hand, the
// most recently built word filter, and the word transform the filters use.
struct FilterState {
  explicit FilterState(TransformState& transform) : transform(transform) {}

  TransformState& transform;
  // Where the filters' temporary streams go.
  ScratchSpace scratch;
  // Filter types: 0 none, 2 file begins "MZ", 3 or 4 word filter
  // ("binary+text", "text").
  int filterType = 0;
  // The most recently built word filter (while it exists).
  WordFilter* currentWordFilter = nullptr;
};

// A filter turns a file into a transformed byte stream (encode) and gives the
// file's bytes back one at a time from that stream (decode).
class FileFilter {
 public:
  FileFilter(FilterState& filters, CodedByteSource* coder) : filters(filters), coder(coder) {}
  virtual ~FileFilter() = default;

  // Reads the input from its start and writes the transformed stream to
  // `transformed`. n is the size from the header. The result is unused.
  virtual int encode(std::FILE* input, int n) = 0;
  // The file's next byte (0..255), or -1 once the stream is exhausted.
  virtual int decode() = 0;
  // After decoding: why the stream could not be decoded faithfully (its
  // dictionary could not be loaded, a corrupt code, an impossible length),
  // or none when it decoded as written. Extraction then removes the output.
  virtual const char* failure() const { return nullptr; }
  // After decoding: false when the filter could not take its whole stream
  // from the coded stream, so the files after it cannot be found.
  virtual bool keptInStep() const { return true; }

  // Takes one transformed byte: from `transformed` when it is set (-1 at its
  // end), otherwise from the coded stream. Counts it in `consumed`.
  int nextTransformedByte();

  FilterState& filters;               // the run's filter state
  CodedByteSource* coder;             // the run's coder: source of coded bytes when unpacking
  std::FILE* transformed = nullptr;   // transformed bytes (temporary or spool file), or none
  int consumed = 0;                   // transformed bytes taken so far by decoding
  // The file's size from the header when the caller sets it before decoding
  // (-1: unknown). The word filter rejects a stream longer than the encoder
  // could have written for a file of this size instead of spooling it.
  int expectedSize = -1;
};

// Passes bytes through unchanged (filter types 0 and 2).
class PlainFilter : public FileFilter {
 public:
  using FileFilter::FileFilter;
  int encode(std::FILE* input, int n) override;
  int decode() override { return nextTransformedByte(); }
};

// With a name: sets filterType (and, for text, the detection results and
// the transform's option bits, set to 1229 (0x4CD) before each detection and
// adjusted by it) from the file. Without a coder: returns none (detection
// only). With a coder: builds the filter that filterType calls for (3, 4:
// WordFilter; anything else: PlainFilter).
FileFilter* createFilter(FilterState& filters, const char* name, CodedByteSource* coder);

// The same for a file open as `input` (read from its start, and left at
// its start): its detection, then, with a coder, its filter.
FileFilter* createFilterFor(FilterState& filters, std::FILE* input, CodedByteSource* coder);

// Order key of the file last given to createFilter with a name, from
// filterType, the chosen primary and secondary dictionary indices P and S
// (-1 for none) and transformFlags F: (524271 - 16P - 128T - S) x 2048 - F.
// Ascending keys put word-filtered files first, then "MZ" files, then the rest.
int orderKey(const FilterState& filters);

}  // namespace nuvok
