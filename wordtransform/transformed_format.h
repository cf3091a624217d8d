#pragma once
// Constants of the transformed text stream and of the dictionary files it
// refers to. The stream is: total length E (4 bytes, big-endian), option
// bytes A and B, [charset, secondary tail, primary tail], body, trailer count.
#include <cstdint>

namespace nuvok {

// Option bits of `transformFlags`.
enum TransformOption : int {
  Utf8Fold = 0x01,            // bytes 128..255 stand for two-byte UTF-8 (lead 0xC2/0xC3)
  PairCodes = 0x02,           // reserved; never set, ignored when reading
  CapitalMarkers = 0x04,      // words lowercased and marked with 64, 7, 6
  PunctuationSpacing = 0x08,  // byte 8 removes the space written before it
  LineStartSpace = 0x10,      // a space after a line feed is toggled; never set here
  PureText = 0x40,            // escaped bytes never open raw runs
  UseDictionary = 0x80,       // code bytes spell dictionary words
  WordFragments = 0x400,      // words may be coded as a dictionary prefix or suffix plus letters
};

// Value of `transformFlags` before each detection, and the base a stream
// reader applies the header's option bits to.
constexpr int DefaultTransformFlags = 0x4CD;
// Every detection result holds these two bits.
constexpr int DetectedBaseFlags = PureText | UseDictionary;

// Header bits of option byte A and B.
constexpr int HeaderPairCodes = 0x80;           // A
constexpr int HeaderUseDictionary = 0x40;       // A
constexpr int HeaderPunctuationSpacing = 0x10;  // A
constexpr int HeaderPureText = 0x08;            // A
constexpr int HeaderLineStartSpace = 0x04;      // A
constexpr int HeaderFixedLowBits = 0x03;        // A: always written as 3, ignored when read
constexpr int HeaderCapitalMarkers = 0x20;      // B
constexpr int HeaderUtf8Fold = 0x10;            // B

// Bytes with a fixed meaning in the body.
constexpr int CapsEndByte = 6;          // ends both capital states; a following space is dropped
constexpr int AllCapsByte = 7;          // all capitals until a literal non-letter
constexpr int SpaceRemoverByte = 8;     // with PunctuationSpacing: drops the held space
constexpr int EscapeByte = 12;          // the next byte stands for itself
constexpr int CrLfByte = 14;            // CR followed by LF
constexpr int CapitalizeByte = 64;      // the next word or letter starts uppercase

// Code space: entry e has the code number e - 1.
constexpr int OneByteCodes = 80;         // code numbers 0..79; also the number of last-byte positions
constexpr int MiddlePositions = 32;      // second-byte positions 80..111 of three-byte codes
constexpr int ThreeByteLeadStart = 112;  // position of the first lead byte of three-byte codes
constexpr int CodesPerThreeByteLead = 2560;
constexpr int TwoByteCodeEnd = 3920;     // first code number with three bytes
constexpr int CodeBytesNeeded = 128;
constexpr int MaxWordIndex = 44880;      // entries 1..44880

// Dictionary file names.
constexpr const char* PrimaryPrefix = "temp_ZNTW_dict";       // 14 characters
constexpr const char* SecondaryPrefix = "temp_ZNTW_dict_sh";  // 17 characters
constexpr const char* DictionarySuffix = ".dic";
constexpr int PrimaryPrefixLength = 14;
constexpr int SecondaryPrefixLength = 17;
constexpr int DictionarySuffixLength = 4;
constexpr const char* DictionaryPattern = "temp_ZNTW_dict*.dic";
// The name under which the built-in dictionary stands in the program directory.
constexpr const char* BuiltinDictionaryName = "temp_ZNTW_dict1.dic";

// Stream framing.
constexpr int LengthFieldSize = 4;
constexpr int TrailerSize = 4;
constexpr int PlainHeaderSize = 6;       // length + option bytes
constexpr int DictionaryHeaderBase = 9;  // plus both tails

}  // namespace nuvok
