// The transformed stream in both directions: the encoder's bytes for the
// cases that decide its format, the decoder's reading of hand-made streams
// (including forms this encoder never writes), and round trips.
#include <gtest/gtest.h>

#include <cstdarg>
#include <utility>
#include <vector>

#include "archive/bit_coder.h"
#include "core/platform.h"
#include "tests/wordtransform/transform_fixture.h"
#include "wordtransform/word_coder.h"

namespace nuvok::test {
namespace {

// Entry numbers of the codec dictionary (one-byte codes 128 + e - 1).
const std::vector<std::string> CodecWords = {"hello", "world", "the", "international", "nation", "ation", "be"};
// An entry number is the word's place in CodecWords counted from 1, so reordering that list
// changes these constants and every expected code below. "international" is fourth, and its code
// is 128 + 4 - 1 = 131.
constexpr int Hello = 1, World = 2, International = 4, Nation = 5;

// Without PunctuationSpacing, so the bodies expected under these flags hold no added spaces around
// punctuation.
constexpr int Markers = DetectedBaseFlags | CapitalMarkers | WordFragments;
constexpr int MarkersAndSpacing = Markers | PunctuationSpacing;

// Puts the codec dictionary into a directory of its own for each test. Options and dictionary
// choice are shared state outside the fixture, so each test that encodes calls
// chooseStandardDictionary first.
class TransformCodecTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_.add("temp_ZNTW_dict1.dic", dictionaryText(CodecWords)); }

  // The body of the stream the encoder writes for `text` (header of 10 bytes).
  std::string bodyOf(const std::string& text, int flags) {
    // The options are set anew on each call because the encoder takes them from shared state, not
    // as an argument.
    chooseStandardDictionary(flags);
    const std::string stream = encodeText(text);
    // 14 bytes are the least a complete stream can have with one primary dictionary: the 10-byte
    // header and the 4-byte trailer around an empty body. Both are cut off below.
    EXPECT_GE(stream.size(), 14u);
    return stream.substr(10, stream.size() - 14);
  }

  DictionaryDir dir_;
};

// Takes ints so that values above 127 need no cast in the lists, and builds the string byte by
// byte so that zeros are kept. A string literal would end at its first zero.
std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

TEST_F(TransformCodecTest, EmptyInputIsTheFourteenByteStream) {
  chooseStandardDictionary(MarkersAndSpacing);
  // In order: the total length 14, high byte first and counting itself and the trailer; two option
  // bytes; the charset 0; a 0 for no secondary dictionary; 1 and '1' for the primary; then the
  // four trailer bytes. Punctuation spacing accounts for the 0x10 in 0x5B: without it the byte is
  // 0x4B, as in the load failure test.
  EXPECT_EQ(encodeText(""), bytes({0, 0, 0, 14, 0x5B, 0x20, 0, 0, 1, '1', 0, 0, 0, 0}));
}

// One text, the options to encode it with, and the exact bytes expected between header and
// trailer.
struct EncodeCase {
  const char* name;
  std::string text;
  int flags;
  std::string body;
};

class EncoderBodyTest : public TransformCodecTest, public ::testing::WithParamInterface<EncodeCase> {};

// Pins the exact bytes first, then the round trip. A change that alters the format but still
// decodes correctly therefore fails here as well.
TEST_P(EncoderBodyTest, WritesTheExpectedBody) {
  const EncodeCase& c = GetParam();
  const std::string body = bodyOf(c.text, c.flags);
  EXPECT_EQ(body, c.body);
  // Whatever the encoder writes must decode back to the text.
  chooseStandardDictionary(c.flags);
  // Encoded a second time because bodyOf cuts off the header and trailer, which the decoder needs.
  const std::string stream = encodeText(c.text);
  const Decoded decoded = decodeStream(stream, c.text.size());
  EXPECT_EQ(decoded.bytes, c.text);
  // The decoder must take the trailer too, and nothing less than the whole stream.
  EXPECT_EQ(decoded.consumed, static_cast<int>(stream.size()));
}

const char H = oneByteCode(Hello), W = oneByteCode(World), I = oneByteCode(International), N = oneByteCode(Nation);

// '@' capitalises the next word, 7 starts capitals and 6 ends them, 8 takes back the space before
// it, and 0x0c makes the next byte literal. "HeLLo" is cut into He, LL and o, giving "@he", 7 "ll"
// and 6 "o". Fragments need at least seven letters: "xnation" becomes x plus the code of its
// six-letter suffix, while "zation" stays whole although "ation" is an entry. "Hello world." ends
// without the added space and 8, which appear once a line feed follows the period.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncoderBodyTest,
    ::testing::Values(
        EncodeCase{"SentenceWithLineFeed", "Hello world.\n", MarkersAndSpacing,
                   std::string{'@', H, ' ', W, ' ', 8, '.', '\n'}},
        EncodeCase{"PeriodAsLastByteGetsNoSpaceRemover", "Hello world.", MarkersAndSpacing,
                   std::string{'@', H, ' ', W, '.'}},
        EncodeCase{"MixedCapitalsSplitIntoThreeWords", "HeLLo", Markers, "@he\x07ll\x06o"},
        EncodeCase{"CamelCase", "camelCase", Markers, "camel@case"},
        EncodeCase{"OneLetterCapital", "A ", Markers, "@a "},
        EncodeCase{"EscapeByteEndsTheWord", "ab\x0c", Markers, "ab\x0c\x0c"},
        EncodeCase{"ParenthesisBeforeLowercaseWord", "x (hello", MarkersAndSpacing,
                   std::string{'x', ' ', '(', 6, ' ', H}},
        EncodeCase{"NoMarkersKeepsTheCapital", "Hello", DetectedBaseFlags | WordFragments, "Hello"},
        EncodeCase{"WholeWordBeforeFragments", "international", Markers, std::string{I}},
        EncodeCase{"AllCapitalsWithPrefix", "INTERNATIONALLY", Markers, std::string{7, I, 'l', 'y'}},
        EncodeCase{"SevenLettersUseASixLetterSuffix", "xnation", Markers, std::string{'x', N}},
        EncodeCase{"SevenLettersNeverUseAPrefix", "nationx", Markers, "nationx"},
        EncodeCase{"SixLettersAreNeverSplit", "zation", Markers, "zation"},
        EncodeCase{"FragmentsOff", "internationally", DetectedBaseFlags | CapitalMarkers, "internationally"},
        EncodeCase{"CapitalisedWordNotInDictionary", "Zebra", Markers, "@zebra"},
        EncodeCase{"CodeBytesInTextAreEscaped", "a\xC8", Markers, "a\x0c\xC8"},
        EncodeCase{"FoldedUtf8IsOneEscapedByte", "caf\xC3\xA9", Markers | Utf8Fold, "caf\x0c\xE9"},
        EncodeCase{"UnfoldableUtf8RestartsWithoutFolding", "\xE2\x82\xAC", Markers | Utf8Fold,
                   "\x0c\xE2\x0c\x82\x0c\xAC"},
        EncodeCase{"CrLfStaysLiteral", "a\r\nb", Markers, "a\r\nb"}),
    [](const auto& info) { return std::string(info.param.name); });

// 2500 capitals are cut into 1023 + 1023 + 454. Each piece is a word of its own and so carries its
// own 7.
TEST_F(TransformCodecTest, LongLetterRunsAreCutAt1023) {
  const std::string body = bodyOf(std::string(2500, 'A'), Markers);
  EXPECT_EQ(body, "\x07" + std::string(1023, 'a') + "\x07" + std::string(1023, 'a') + "\x07" + std::string(454, 'a'));
}

// Byte 5 is the second option byte. It must tell how the body was finally written, not what was
// asked for, or the decoder would expand bytes that were never folded.
TEST_F(TransformCodecTest, Utf8FoldBitFollowsTheFinalPass) {
  chooseStandardDictionary(Markers | Utf8Fold);
  EXPECT_EQ(encodeText("\xC3\xA9")[5] & HeaderUtf8Fold, HeaderUtf8Fold);
  chooseStandardDictionary(Markers | Utf8Fold);
  // The first character folds to one byte, but the second has no one-byte form, so encoding starts
  // again without folding. The first then appears as its two original bytes, each escaped.
  const std::string restarted = encodeText("\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(restarted[5] & HeaderUtf8Fold, 0);
  EXPECT_EQ(restarted.substr(10, restarted.size() - 14), "\x0c\xC3\x0c\xA9\x0c\xE2\x0c\x82\x0c\xAC");
}

TEST_F(TransformCodecTest, LoadFailureLeavesOnlyThePlaceholderAndOptions) {
  chooseStandardDictionary(Markers);
  // The fixture's directory holds just the first primary dictionary, so opening this one fails.
  wordDictionary.dictionaryNames = {"temp_zntw_dict2.dic"};
  testing::internal::CaptureStderr();
  const std::string stream = encodeText("hello");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("nuvok: Can't open dictionary"), std::string::npos);
  // Four zero bytes stand where the total length would have been filled in, followed by the two
  // option bytes. Read back, a length of 0 is shorter than the header, so the decoder reports a
  // failure and yields nothing.
  EXPECT_EQ(stream, bytes({0, 0, 0, 0, 0x4B, 0x20}));
  const Decoded decoded = decodeStream(stream, 5);
  EXPECT_EQ(decoded.bytes, "");
  EXPECT_NE(decoded.failure, nullptr);
}

// The fields a and b are the two option bytes of a stream put together by hand; body is what
// follows the header.
struct DecodeCase {
  const char* name;
  int a, b;
  std::string body;
  std::string expected;
};

// Feeds the decoder without the encoder, so its reading is checked even for bytes the encoder
// would not choose.
class DecoderTest : public TransformCodecTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(DecoderTest, ProducesTheText) {
  const DecodeCase& c = GetParam();
  const std::string stream = handStream(c.a, c.b, c.body);
  const Decoded decoded = decodeStream(stream);
  EXPECT_EQ(decoded.bytes, c.expected);
  EXPECT_EQ(decoded.failure, nullptr);
  EXPECT_EQ(decoded.consumed, static_cast<int>(stream.size()));
}

constexpr int Spacing = HeaderPunctuationSpacing;
// Without the dictionary bit the header ends after the option bytes, with no charset or dictionary
// names, and bytes from 128 up are plain text instead of word codes.
constexpr int NoDictionaryA = HeaderPureText | HeaderFixedLowBits;
constexpr int RawA = HeaderUseDictionary | HeaderFixedLowBits;  // PureText clear: escapes may open raw runs

// A pending capital is dropped by a non-letter, so "@,a" gives ",a"; capitals begun by 7 likewise
// stop at the first literal non-letter, so "ab1c" gives "AB1c". With line-start spaces on, a line
// after the first gains a space if it has none and loses the one it has: "b" becomes " b" and " c"
// becomes "c". The same body, 0x0c 0x01 @x, is copied raw when PureText is clear but gives 0x01
// and "X" when it is set.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecoderTest,
    ::testing::Values(
        DecodeCase{"EmptyBody", StandardA, StandardB, "", ""},
        DecodeCase{"TrailingSpaceComesLast", StandardA, StandardB, "a ", "a "},
        DecodeCase{"EscapedEscape", StandardA, StandardB, "\x0c\x0c", "\x0c"},
        DecodeCase{"EscapedCodeByte", StandardA, StandardB, "\x0c\xC8", "\xC8"},
        DecodeCase{"CapitalisedWord", StandardA, StandardB, std::string{'@', H}, "Hello"},
        DecodeCase{"CapitalBeforeCommaIsCleared", StandardA, StandardB, "@,a", ",a"},
        DecodeCase{"AllCapsUntilLiteralNonLetter", StandardA, StandardB, std::string{7, H, ' ', W}, "HELLO world"},
        DecodeCase{"AllCapsLiterals", StandardA, StandardB, "\x07" "ab1c", "AB1c"},
        DecodeCase{"SpaceRemover", StandardA | Spacing, StandardB, " \x08,", ","},
        DecodeCase{"CapsEndDropsTheSpace", StandardA | Spacing, StandardB, std::string{',', 6, ' ', H}, ",hello"},
        DecodeCase{"EightIsLiteralWithoutSpacing", StandardA, StandardB, " \x08,", " \x08,"},
        DecodeCase{"CrLfByte", StandardA, StandardB, "a\x0e" "b", "a\r\nb"},
        DecodeCase{"Utf8FoldWritesTwoBytes", NoDictionaryA, HeaderUtf8Fold, "\xE9", "\xC3\xA9"},
        DecodeCase{"NoDictionaryBytesAreLiterals", NoDictionaryA, 0, "\xC8z", "\xC8z"},
        DecodeCase{"LineStartSpaceToggles", StandardA | HeaderLineStartSpace, StandardB, "a\nb\n c", "a\n b\nc"},
        DecodeCase{"RawRunCopiesControlBytes", RawA, 0, "\x0c\x01@x", "\x01@x"},
        DecodeCase{"PureTextNeverOpensRuns", StandardA, 0, "\x0c\x01@x", "\x01X"},
        DecodeCase{"WholeBodyRawWithoutPureTextOrDictionary", HeaderFixedLowBits, 0, "@\x07\x0c x", "@\x07\x0c x"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransformCodecTest, RawRunEndsAfterItsLength) {
  // rawRunLength is 32 with UseDictionary and without PureText: 32 text bytes
  // are copied, then the rules apply again.
  const std::string run(32, 'x');
  // The escaped 0x01 does not count towards the 32. A run one byte longer would copy the '@' as
  // text and end in "@y" instead of "Y".
  const Decoded decoded = decodeStream(handStream(RawA, 0, "\x0c\x01" + run + "@y"));
  EXPECT_EQ(decoded.bytes, "\x01" + run + "Y");
}

TEST_F(TransformCodecTest, CodeNamingNextIndexIsCorrupt) {
  // The codec dictionary stores 7 entries; entry 8 is one past the last.
  testing::internal::CaptureStderr();
  // Entry 8 has the code 135, which is a well-formed one-byte code, since those run from 128 to
  // 207. Just the comparison with the number of stored entries can reject it.
  const Decoded decoded = decodeStream(handStream(StandardA, StandardB, std::string{'a', oneByteCode(8), 'b', 'c'}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "nuvok: File is corrupted!\n");
  // The call that met the code goes on to the next step that produces a byte.
  EXPECT_EQ(decoded.bytes, "ab");
  EXPECT_STREQ(decoded.failure, "corrupt word code");
  // This flag is shared and outlives the decode that set it, hence the second stream below, which
  // must clear it.
  EXPECT_TRUE(streamCorrupted);

  // The next stream starts clean.
  const Decoded next = decodeStream(handStream(StandardA, StandardB, std::string{H}));
  EXPECT_EQ(next.bytes, "hello");
  EXPECT_FALSE(streamCorrupted);
}

// 0xD0 is 128 + 80, the first value that needs a second code byte. The body ends there, and the
// trailer bytes that follow must not be taken as the rest of the code.
TEST_F(TransformCodecTest, CodeCutByTheEndOfTheBodyIsCorrupt) {
  testing::internal::CaptureStderr();
  const Decoded decoded = decodeStream(handStream(StandardA, StandardB, std::string{'a', '\xD0'}));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(decoded.bytes, "a");
  EXPECT_NE(decoded.failure, nullptr);
}

// Holds a whole stream, header included, because the header is what is wrong.
struct BadHeaderCase {
  const char* name;
  std::string stream;
};

class BadHeaderTest : public TransformCodecTest, public ::testing::WithParamInterface<BadHeaderCase> {};

// A header that cannot be used must yield no bytes at all and leave a reason, rather than decode
// the body with guessed settings.
TEST_P(BadHeaderTest, EndsTheStream) {
  testing::internal::CaptureStderr();
  const Decoded decoded = decodeStream(GetParam().stream);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(decoded.bytes, "");
  EXPECT_NE(decoded.failure, nullptr);
}

// Byte 6 follows the four length bytes and the two option bytes. Everything else in the stream
// stays valid, so the charset alone can cause the failure.
std::string withCharset(int charset) {
  std::string s = handStream(StandardA, StandardB, "hello");
  s[6] = static_cast<char>(charset);
  return s;
}

// The length 9 is one less than the 10-byte header. The tail "9" names a dictionary that is not in
// the directory. The last stream claims 30 bytes but stops after its first option byte.
INSTANTIATE_TEST_SUITE_P(Cases, BadHeaderTest,
                         ::testing::Values(BadHeaderCase{"CharsetAboveFive", withCharset(6)},
                                           BadHeaderCase{"LengthShorterThanHeader", bytes({0, 0, 0, 9, 0x4B, 0x20, 0, 0, 1,
                                                                                           '1', 'a', 'b', 0, 0})},
                                           BadHeaderCase{"MissingDictionary", handStream(StandardA, StandardB, "ab", "9")},
                                           BadHeaderCase{"TruncatedHeader", bytes({0, 0, 0, 30, 0x4B})}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransformCodecTest, TrailerIsReadAtItsOffsetNotAtTheFileEnd) {
  // Stale bytes past E (as after a UTF-8 restart) must not be taken as the trailer.
  const Decoded decoded = decodeStream(handStream(StandardA, StandardB, "ab") + "\x00\x00\x00\x01");
  EXPECT_EQ(decoded.bytes, "ab");
}

class RoundTripTest : public TransformCodecTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(RoundTripTest, DecodesToTheInput) {
  // The default options, then all markers with spacing, then the base flags with neither markers
  // nor fragments, so that each text also passes through with its capitals left as they are.
  for (int flags : {DefaultTransformFlags | DetectedBaseFlags, MarkersAndSpacing, DetectedBaseFlags}) {
    chooseStandardDictionary(flags);
    const std::string stream = encodeText(GetParam());
    const Decoded decoded = decodeStream(stream, GetParam().size());
    EXPECT_EQ(decoded.bytes, GetParam()) << "flags " << flags;
    EXPECT_EQ(decoded.consumed, static_cast<int>(stream.size())) << "flags " << flags;
  }
}

// The 256 values in order, twice over: this covers the zero byte, all marker bytes, the bytes that
// double as word codes, and the step from 255 back to 0.
std::string allBytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
  return s + s;
}

// Chosen for the places where state carries over: spaces at the ends, changes of case inside a
// word, mixed line ends, text that folds followed by text that does not, a letter run longer than
// 1023, and inputs of a single byte.
INSTANTIATE_TEST_SUITE_P(
    Texts, RoundTripTest,
    ::testing::Values("Hello, World! The INTERNATIONAL nation... be BE Be bE\n",
                      "  leading and trailing spaces  \n\n  indented\n \n", "\r\n\r\nWindows lines\r\n", allBytes(),
                      "HELLOworld helloWORLD hElLo\tTAB\x01\x7F", "caf\xC3\xA9 na\xC3\xAFve \xC2\xA0 \xE2\x82\xAC end",
                      "x.y (z) [Hello] {world} a-b c_d 3.14 -- @home #tag", std::string(3000, 'Q') + "q",
                      "A", " ", "\n", "a", "Zz.", "(hello"));

// With a dictionary of 44,880 words, the codes of the entries that bound
// each code length, and their reading back.
TEST(CodeSpaceTest, BoundaryEntriesUseTheLayout) {
  DictionaryDir dir;
  std::vector<std::string> words;
  // Asks for 5000 words more than the highest index, so that the table is full, as asserted below.
  // Each word is its number in base 26, lowest digit first, followed by k: 0 gives "ak", 26 gives
  // "abk" and 27 gives "bbk". No two are alike.
  for (int i = 0; words.size() < static_cast<size_t>(MaxWordIndex) + 5000; ++i) {
    std::string w;
    // The test for an empty word lets 0 produce its one digit.
    for (int v = i; w.empty() || v > 0; v /= 26) w.push_back(static_cast<char>('a' + v % 26));
    words.push_back(w + "k");
  }
  dir.add("temp_ZNTW_dict1.dic", dictionaryText(words));
  chooseStandardDictionary(Markers);
  const std::string path = dir.path("temp_ZNTW_dict1.dic");
  ASSERT_TRUE(wordDictionary.loadDictionaries(&path, nullptr, true));
  ASSERT_TRUE(wordDictionary.tableFilled);

  struct Case {
    int entry;
    // Each code byte as its distance from 128.
    std::vector<int> positions;
  };
  // A last byte is in 0 to 79. One byte covers 80 entries. Two bytes start with 80 to 127, which
  // adds 48 * 80 = 3840 and reaches 3920. Three bytes start with 112 to 127 and go on with 80 to
  // 111, which adds 16 * 32 * 80 = 40960 and reaches 44880. First bytes from 112 up serve both
  // lengths, so the second byte decides: below 80 it ends the code.
  const Case cases[] = {{1, {0}},           {80, {79}},           {81, {80, 0}},
                        {3920, {127, 79}}, {3921, {112, 80, 0}}, {44880, {127, 111, 79}}};
  std::string body;
  std::string expectedText;
  for (const Case& c : cases) {
    std::FILE* out = std::tmpfile();
    WordCoder coder(wordDictionary, out);
    coder.writeWordCode(c.entry);
    // The write position is the length of the code, so the file needs no end mark.
    const std::string code = contentsUpTo(out, std::ftell(out));
    std::fclose(out);
    std::string expected;
    for (int p : c.positions) expected.push_back(static_cast<char>(128 + p));
    EXPECT_EQ(code, expected) << "entry " << c.entry;
    // The space keeps neighbouring entries apart in the decoded text, so a code read with the
    // wrong length shows up as a mismatch.
    body += code + " ";
    expectedText += std::string(reinterpret_cast<const char*>(wordDictionary.entryText(c.entry)),
                                wordDictionary.entryLength[c.entry]) + " ";
  }
  // The decoder loads the same file again and reads the codes back.
  const Decoded decoded = decodeStream(handStream(StandardA, StandardB, body));
  EXPECT_EQ(decoded.bytes, expectedText);
  EXPECT_EQ(decoded.failure, nullptr);
}

// Extraction: the stream comes from the coder (level 0: straight from the
// archive file) and is spooled before decoding.
class SpoolTest : public TransformCodecTest {
 protected:
  // Decodes from an archive holding `archive`; returns the bytes and leaves
  // the archive's read position in `position`.
  std::string extract(const std::string& archive, int expectedSize, long& position, const char*& failure) {
    std::FILE* file = streamOf(archive);
    BitCoder coder = storingCoderOn(BitCoder::Decompress, file);
    std::string out;
    {
      // The inner block ends the filter's life before the position is read and the file is closed.
      WordFilter filter(filterState, &coder);
      filter.expectedSize = expectedSize;
      // The decoder is a shared object; without this reset a second extraction would carry on from
      // where the last one ended instead of reading a new header.
      transformDecoder.decoderPhase = TransformDecoder::NotStarted;
      currentWordFilter = &filter;
      // A negative result marks both the normal end and an error, so the failure text is fetched
      // afterwards to tell them apart.
      for (int c; (c = filter.decode()) >= 0;) out.push_back(static_cast<char>(c));
      failure = filter.failure();
    }
    position = std::ftell(file);
    std::fclose(file);
    return out;
  }
};

TEST_F(SpoolTest, TakesExactlyTheStreamFromTheCoder) {
  const std::string stream = handStream(NoDictionaryA, 0, "");
  // Four length bytes, two option bytes, no body and the four trailer bytes. Even an empty file
  // must take all ten, or the next file in the archive would start at the wrong place.
  ASSERT_EQ(stream.size(), 10u);
  long position = 0;
  const char* failure = nullptr;
  EXPECT_EQ(extract(stream + "next file", 0, position, failure), "");
  EXPECT_EQ(position, 10);
  EXPECT_EQ(failure, nullptr);

  EXPECT_EQ(extract(handStream(StandardA, StandardB, std::string{'@', H}) + "rest", 5, position, failure), "Hello");
  // A 10-byte header, two body bytes and the trailer make 16; "rest" stays unread.
  EXPECT_EQ(position, 16);
}

TEST_F(SpoolTest, ImpossibleLengthTakesNoMoreBytes) {
  long position = 0;
  const char* failure = nullptr;
  // The length field claims 0x100000 bytes for a file of three. It is refused as soon as its four
  // bytes are read, so the position stays at 4.
  const std::string archive = bytes({0x00, 0x10, 0x00, 0x00}) + std::string(100, 'a');
  EXPECT_EQ(extract(archive, 3, position, failure), "");
  EXPECT_EQ(position, 4);
  EXPECT_STREQ(failure, "impossible transformed length");
  // Checks the premise of the test: the claimed length really lies above the bound for three
  // bytes.
  EXPECT_LT(maxTransformedLength(3), 0x100000);
}

// The spool reports its steps against the stream's length after the length
// field: every 4096th, never 0.
TEST_F(SpoolTest, ProgressCountsTheSpooledBytes) {
  // Stands in for the console and keeps each progress call; messages are ignored.
  struct Recorder final : ConsoleOutput {
    std::vector<std::pair<int64_t, int64_t>> calls;
    void note(const char*, va_list) override {}
    void advance(int64_t done, int64_t of) override { calls.emplace_back(done, of); }
  } recorder;
  const std::string body(40000, 'a');
  const std::string stream = handStream(NoDictionaryA, 0, body);
  long position = 0;
  const char* failure = nullptr;
  context.transform.console.output = &recorder;
  const std::string out = extract(stream, 40000, position, failure);
  // The recorder is local to this test, so the shared pointer must not keep pointing to it.
  context.transform.console.output = nullptr;
  EXPECT_EQ(out, body);
  // The stream has 4 + 2 + 40000 + 4 = 40006 bytes, of which 40002 follow the length field. Steps
  // at 4096, 8192 and so on up to 36864 make nine calls.
  const int64_t spooled = static_cast<int64_t>(stream.size()) - 4;
  std::vector<std::pair<int64_t, int64_t>> expected;
  for (int64_t step = 4096; step < spooled; step += 4096) expected.emplace_back(step, spooled);
  // Makes sure the comparison below is not between two empty or nearly empty lists.
  ASSERT_GT(expected.size(), 8u);
  EXPECT_EQ(recorder.calls, expected);
}

// The bound holds for the worst inputs this encoder knows: one-letter
// capitalised words with three-byte codes between punctuation.
TEST(TransformBoundTest, EncoderStaysWithinTheBound) {
  DictionaryDir dir;
  std::vector<std::string> words(4000, "");
  for (int i = 0; i < 4000; ++i) words[i] = "w" + std::to_string(i);
  for (char& c : words[0]) c = 'x';
  words.push_back("i");  // entry beyond 3920: a three-byte code
  // Turns digits into letters, so "w12" becomes "wbc" and the words consist of letters alone. The
  // mapping is one to one, so different numbers stay different words.
  for (std::string& w : words)
    for (char& c : w)
      if (c >= '0' && c <= '9') c = static_cast<char>('a' + (c - '0'));
  dir.add("temp_ZNTW_dict1.dic", dictionaryText(words));
  chooseStandardDictionary(MarkersAndSpacing);
  std::string text;
  for (int i = 0; i < 200; ++i) text += "I.";
  const std::string stream = encodeText(text);
  // Shows that the input is a hard one. '@', a three-byte code and the period would make 1000
  // bytes out of 400, so passing 1200 also takes the spacing added around the periods.
  EXPECT_GT(stream.size(), 3 * text.size());
  EXPECT_LE(static_cast<int64_t>(stream.size()), maxTransformedLength(static_cast<int64_t>(text.size())));
}


// Arbitrary bodies under every option combination: decoding always ends,
// and no body byte yields more than a word's worth of output.
TEST_F(TransformCodecTest, ArbitraryStreamsDecodeToAnEnd) {
  // A fixed seed and a simple generator give the same streams in each run, so the round number in
  // a failure message is enough to find the case again.
  uint32_t state = 12345;
  const auto next = [&] {
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 16) & 0x7FFF);
  };
  testing::internal::CaptureStderr();
  for (int round = 0; round < 3000; ++round) {
    const int a = next() & 0xFF, b = next() & 0xFF;
    std::string body;
    const int length = next() % 64;
    for (int i = 0; i < length; ++i) {
      const int pick = next() % 4;
      // About one byte in four is drawn from the marker bytes, the escape, '@' and the space,
      // which purely random bytes would seldom hit; the others may be anything.
      body.push_back(static_cast<char>(pick == 0 ? "\x06\x07\x08\x0c\x0e@ "[next() % 7] : next() & 0xFF));
    }
    std::string stream = handStream(a, b, body);
    // Bodies have at most 63 bytes, so the total fits in this lowest byte of the length, and
    // replacing it can make the stream claim far less or far more than it has.
    if (round % 7 == 0) stream[3] = static_cast<char>(next() & 0xFF);  // a wrong total length
    const Decoded decoded = decodeStream(stream);
    // The added 1 keeps the limit above zero for an empty body. That the call returns at all is
    // the other half of the check.
    EXPECT_LE(decoded.bytes.size(), (body.size() + 1) * 2 * 256) << "round " << round;
  }
  testing::internal::GetCapturedStderr();
}


TEST_F(SpoolTest, StreamShorterThanTheFileIsAFailure) {
  long position = 0;
  const char* failure = nullptr;
  // The two bytes are still delivered. The failure comes from the file's expected size of 5, and
  // the same stream is accepted when 2 are expected.
  EXPECT_EQ(extract(handStream(StandardA, StandardB, "ab"), 5, position, failure), "ab");
  EXPECT_STREQ(failure, "transformed stream ends before the file");
  EXPECT_EQ(extract(handStream(StandardA, StandardB, "ab"), 2, position, failure), "ab");
  EXPECT_EQ(failure, nullptr);
}

}  // namespace
}  // namespace nuvok::test
