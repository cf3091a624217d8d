// The stream filter as a user runs it: pipes, tar, concatenated streams, a
// frame cut out and extracted, and damaged or foreign input, each of which
// must end with exit status 1 and no byte written that was not verified.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "frontend/stream_format.h"
#include "tests/e2e/terminal_run.h"
#include "tests/support/test_support.h"

namespace nuvok::test {
namespace {

// The block length in bytes that "--block-size 64K" asks for on the command lines below. Offsets
// into the input are worked out from it, so the two must change together.
constexpr int64_t kBlock = 65536;

// About 245 KiB of varied data (text, a program, markup, source): four
// frames of kBlock bytes.
std::string sampleInput() {
  // The order of the names is part of the fixture: a frame's content depends on which files fall
  // into its 64 KiB. The total has to stay above 3 * 65536 = 196608 and at or below 262144 bytes,
  // or the input no longer makes four frames.
  std::string input;
  for (const char* name : {"prose-brown-fiction.head.txt", "exe-pe-x64-dll.head.bin", "html-python-stdtypes.head.html",
                           "src-c-sqlite3.head.c", "text-fr-manpages.head.txt"})
    input += readFile(dataPath(std::string("corpus/") + name));
  return input;
}

// Offsets count from the start of the stream, so offset + length is where the next frame begins
// and payloadOffset is offset + kDataFrameHeaderSize.
struct Frame {
  size_t offset;
  size_t length;  // header and payload
  size_t payloadOffset;
  size_t payloadLength;
};

// The data frames of a well-formed stream, and where its end frame starts.
std::vector<Frame> framesOf(const std::string& stream, size_t& endOffset) {
  std::vector<Frame> frames;
  size_t at = 0;
  // The size check comes first, so the type byte at offset 4, after the four magic bytes, is read
  // only when a whole header is there. Any type other than 'D' ends the walk, which is how the end
  // frame stops it.
  while (at + kDataFrameHeaderSize <= stream.size() && stream[at + 4] == 'D') {
    DataFrameHeader header;
    // A null result means the header was accepted. EXPECT is used because gtest's ASSERT macros
    // need a function that returns void.
    EXPECT_EQ(decodeDataFrameHeader(reinterpret_cast<const unsigned char*>(stream.data() + at), header), nullptr);
    const size_t payload = static_cast<size_t>(header.payloadLength);
    frames.push_back({at, kDataFrameHeaderSize + payload, at + kDataFrameHeaderSize, payload});
    at += kDataFrameHeaderSize + payload;
  }
  // No more data frames: `at` is now the first byte after the last one. It equals the stream's
  // size when the end frame is missing.
  endOffset = at;
  return frames;
}

// Each test gets a fresh directory and its own level-1 stream of the sample input, already split
// into frames. Tests damage copies of stream_, and frames_ and end_ stay valid as offsets only
// while the bytes before them keep their length.
class StreamModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    input_ = sampleInput();
    const RunResult r = runNuvok(dir_.path(), {"--stream", "-1", "--block-size", "64K"}, input_);
    // A fatal failure in SetUp keeps the test body from running, so the tests may index frames_ up
    // to 3 without checking.
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    ASSERT_EQ(r.err, "");
    stream_ = r.out;
    frames_ = framesOf(stream_, end_);
    ASSERT_EQ(frames_.size(), 4u);
    // Nothing lies between the last data frame and the end frame, and nothing follows it. Tests
    // rely on this when they cut the stream at end_.
    ASSERT_EQ(stream_.size(), end_ + kEndFrameSize);
  }

  ScratchDir dir_;
  std::string input_;
  std::string stream_;
  std::vector<Frame> frames_;
  // Offset of the end frame in stream_, and so the length of the data frames together.
  size_t end_ = 0;
};

TEST_F(StreamModeTest, RoundTripsThroughPipesAndPlainNuvokIsTheFilter) {
  writeFile(dir_.file("in"), input_);
  // The outer cats make both ends of each nuvok a pipe. The decoder is given only -d, so that
  // option alone must select the stream form.
  const RunResult piped = runIn(dir_.path(), "cat in | ./nuvok --stream -1 --block-size 64K | cat | ./nuvok -d | cat");
  EXPECT_EQ(piped.exitStatus, 0) << piped.err;
  EXPECT_EQ(firstDifference(piped.out, input_), "none");
  // With no argument at all and standard input a pipe: compressing at the
  // default level and block size; --stream -d decodes it too.
  const RunResult bare = runIn(dir_.path(), "cat in | ./nuvok > bare.nvz && ./nuvok --stream -d < bare.nvz");
  EXPECT_EQ(bare.exitStatus, 0) << bare.err;
  EXPECT_EQ(firstDifference(bare.out, input_), "none");
  const std::string bareStream = readFile(dir_.file("bare.nvz"));
  size_t end = 0;
  // The whole sample, almost four blocks of 64 KiB, fits into a single block of the default size.
  EXPECT_EQ(framesOf(bareStream, end).size(), 1u);  // one default block
  // A payload is itself an archive, so its header line follows the frame header directly. The 10
  // characters, CR and LF included, show that the default level is 4.
  EXPECT_EQ(bareStream.substr(kDataFrameHeaderSize, 10), "nuvok -4\r\n");
}

TEST_F(StreamModeTest, StreamIsTheSameForEveryThreadCount) {
  // stream_ was made without --threads, so this also compares the default with fixed counts. With
  // 8 there are more threads than the four frames to share out.
  for (const char* threads : {"1", "2", "8"}) {
    const RunResult r = runNuvok(dir_.path(), {"--stream", "-1", "--block-size", "64K", "--threads", threads}, input_);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(firstDifference(r.out, stream_), "none") << threads << " threads";
    const RunResult back = runNuvok(dir_.path(), {"-d", "--threads", threads}, r.out);
    EXPECT_EQ(back.exitStatus, 0) << back.err;
    EXPECT_EQ(firstDifference(back.out, input_), "none") << threads << " threads";
  }
}

// Entries are named by the block's place in the stream, counted from 1: frames_[1] extracts as
// block-2 and holds input bytes 65536 to 131071.
TEST_F(StreamModeTest, FramePayloadCutOutIsAnArchiveThatExtracts) {
  const Frame& second = frames_[1];
  writeFile(dir_.file("cut.nvk"), stream_.substr(second.payloadOffset, second.payloadLength));
  std::filesystem::create_directory(dir_.file("out"));
  const RunResult r = runNuvok(dir_.path(), {"-x", "-C", "out", "cut.nvk"});
  EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_EQ(readFile(dir_.file("out/block-2")), input_.substr(kBlock, kBlock));
}

TEST_F(StreamModeTest, ConcatenatedStreamsDecodeToTheConcatenation) {
  const std::string other = readFile(dataPath("corpus/tiny-fail2ban-todo.txt"));
  // Level 3 here against level 1 in stream_: the level may change from one stream to the next,
  // although a frame whose level differs inside one stream is refused (see the bad input cases).
  const RunResult second = runNuvok(dir_.path(), {"--stream", "-3"}, other);
  ASSERT_EQ(second.exitStatus, 0) << second.err;
  const RunResult empty = runNuvok(dir_.path(), {"--stream"}, "");
  ASSERT_EQ(empty.exitStatus, 0) << empty.err;
  EXPECT_EQ(empty.out.size(), kEndFrameSize);  // an empty input is a stream of its end frame
  // The empty stream sits in the middle, so an end frame followed at once by another stream must
  // not end the decoding or add bytes.
  const RunResult r = runNuvok(dir_.path(), {"-d"}, stream_ + empty.out + second.out + stream_);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(firstDifference(r.out, input_ + other + input_), "none");
}

// Frames concatenate: GNU parallel cuts the input and runs a filter per
// piece; the pieces' streams, kept in order, decode to the input.
TEST_F(StreamModeTest, StreamsOfParallelJobsDecodeToTheInput) {
  // Without the tool the test fails instead of being skipped, so a machine that lacks it cannot
  // pass unnoticed.
  ASSERT_EQ(runIn(dir_.path(), "command -v parallel").exitStatus, 0)
      << "GNU parallel is needed (Debian package parallel, in tools/debian-packages)";
  writeFile(dir_.file("in"), input_);
  // -k prints the jobs' outputs in the order of their input pieces. Without it they would come in
  // the order the jobs finish, and the decoded text could be shuffled.
  const RunResult r = runIn(dir_.path(),
                            "parallel --pipe --block 64k -k -j4 ./nuvok --stream -1 < in > p.nvz && ./nuvok -d < p.nvz");
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(firstDifference(r.out, input_), "none");
  // Several streams, one per piece.
  const RunResult list = runNuvok(dir_.path(), {"-l", "p.nvz"});
  EXPECT_EQ(list.exitStatus, 0) << list.err;
  // A third stream in the list proves that the input really was cut up. One job handling
  // everything would pass the comparison above as well.
  EXPECT_NE(list.out.find("stream 3:"), std::string::npos) << list.out;
}

TEST_F(StreamModeTest, ListAndTestDescribeAndVerifyAStreamFile) {
  writeFile(dir_.file("a.nvz"), stream_);
  const RunResult list = runNuvok(dir_.path(), {"-l", "a.nvz"});
  EXPECT_EQ(list.exitStatus, 0) << list.err;
  EXPECT_NE(list.out.find("stream 1: 4 frames, " + std::to_string(input_.size()) + " -> " +
                          std::to_string(stream_.size()) + " bytes"),
            std::string::npos)
      << list.out;
  // The spaces are matched too, so this pins the column widths of the first frame's row as well as
  // its 65536 bytes.
  EXPECT_NE(list.out.find("      1     1          65536"), std::string::npos) << list.out;
  const RunResult test = runNuvok(dir_.path(), {"--test", "a.nvz"});
  EXPECT_EQ(test.exitStatus, 0) << test.err;
  EXPECT_EQ(test.out, "a.nvz: 4 frames, " + std::to_string(input_.size()) + " bytes verified\n");
  std::string damaged = stream_;
  // One flipped bit in the payload of frames_[2]. The message counts frames from 1 and gives the
  // offset where the frame starts, not that of the damaged byte, hence "frame 3" with
  // frames_[2].offset.
  damaged[frames_[2].payloadOffset + 200] ^= 0x10;
  writeFile(dir_.file("b.nvz"), damaged);
  const RunResult bad = runNuvok(dir_.path(), {"-t", "b.nvz"});
  EXPECT_EQ(bad.exitStatus, 1);
  EXPECT_NE(bad.err.find("frame 3 at input offset " + std::to_string(frames_[2].offset)), std::string::npos) << bad.err;
}

TEST_F(StreamModeTest, TarUsesItAsItsCompressor) {
  // The tree has a binary file, a text file, an empty directory and a symbolic link. The link's
  // target is relative, so it also resolves inside the extracted copy.
  ASSERT_EQ(runIn(dir_.path(), "mkdir -p tree/sub/empty && head -c 30000 " + shellQuote(dataPath("corpus/exe-pe-x64-dll.head.bin")) + " > tree/prog && "
                               "printf 'text\\n' > tree/sub/t.txt && "
                               "ln -s t.txt tree/sub/link")
                .exitStatus,
            0);
  // GNU tar runs the -I command as given to compress and adds -d to extract. The first form needs
  // the inner quotes to stay one argument; the second relies on nuvok filtering when it has no
  // arguments.
  for (const char* compressor : {"'./nuvok --stream'", "./nuvok"}) {
    const std::string c = compressor;
    const RunResult r = runIn(dir_.path(), "rm -rf x && mkdir x && tar -I " + c + " -cf t.tar.nvz tree && tar -I " +
                                               c + " -xf t.tar.nvz -C x && diff -r --no-dereference tree x/tree");
    // The status is that of the whole && chain, so it is 0 only if diff found no difference.
    // --no-dereference compares the link itself and not the file it points to.
    EXPECT_EQ(r.exitStatus, 0) << c << ": " << r.out << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir_.file("x/tree/sub/link"))) << c;
    EXPECT_TRUE(std::filesystem::is_directory(dir_.file("x/tree/sub/empty"))) << c;
    // Reads the magic from the file, because a filter that passed its input through unchanged
    // would also survive the round trip.
    EXPECT_EQ(readFile(dir_.file("t.tar.nvz")).substr(0, 4), "\x89NVZ") << c;
  }
}

TEST_F(StreamModeTest, ReaderThatClosesEarlyEndsItQuietly) {
  writeFile(dir_.file("a.nvz"), stream_);
  // The pipeline reports head's status, so the subshell saves the decoder's own in a file. The
  // decoded data is far more than the ten bytes head takes, so the decoder is still writing when
  // the pipe closes.
  const RunResult r = runIn(dir_.path(), "(./nuvok -d < a.nvz; echo $? > status) | head -c 10");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, input_.substr(0, 10));
  // The run ends by SIGPIPE, as other filters do.
  EXPECT_EQ(readFile(dir_.file("status")), "141\n");
}

TEST_F(StreamModeTest, CompressedDataIsNotWrittenToATerminalUnlessForced) {
  // The terminal receives standard error as well, so the messages are looked for in `out`. This
  // run is refused for its output side, the next one for its input side.
  const RunResult refused = runOnTerminal(dir_.path(), {"--stream"});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_NE(refused.out.find("nuvok: compressed data not written to a terminal (use -f to force)"), std::string::npos)
      << refused.out;
  const RunResult decoding = runOnTerminal(dir_.path(), {"-d"});
  EXPECT_EQ(decoding.exitStatus, 1);
  EXPECT_NE(decoding.out.find("nuvok: compressed data not read from a terminal"), std::string::npos) << decoding.out;
}

// A stream with bytes replaced, inserted or removed.
struct BadCase {
  std::string title;
  std::string message;   // in standard error
  // Multiplied by kBlock to get the expected output. It is 4 for faults found only at or after the
  // end frame, where the whole input has been written and only the exit status and the message
  // show the failure.
  size_t goodFrames;     // the frames before the fault, written (verified) before the run ends
};

// The header is encoded properly, so its own check passes and the run has to fail on the lengths
// themselves. Editing bytes in place would only give "damaged frame header".
std::string withCheckedHeader(uint64_t payloadLength, uint64_t contentLength) {
  return encodeDataFrameHeader({payloadLength, contentLength});
}

TEST_F(StreamModeTest, BadInputEndsTheRunWithNothingUnverifiedWritten) {
  const Frame& third = frames_[2];
  const std::string head = stream_.substr(0, third.offset);  // frames 1 and 2
  // From the third frame to the end of the stream, end frame included. rest.substr(third.length)
  // is therefore the fourth frame and the end frame, which the cases put back after a replaced
  // third frame.
  const std::string rest = stream_.substr(third.offset);
  const std::string thirdPayload = stream_.substr(third.payloadOffset, third.payloadLength);
  const std::string where = "frame 3 at input offset " + std::to_string(third.offset);

  // Another archive's payloads: two entries, and the same block at level 2.
  writeFile(dir_.file("p"), "one");
  writeFile(dir_.file("q"), "two");
  ASSERT_EQ(runNuvok(dir_.path(), {"-c", "-1", "two.nvk", "p", "q"}).exitStatus, 0);
  const std::string twoEntries = readFile(dir_.file("two.nvk"));
  // Same input and same block size, so its third frame holds the same content as stream_'s and
  // differs only by level.
  const RunResult level2 = runNuvok(dir_.path(), {"--stream", "-2", "--block-size", "64K"}, input_);
  ASSERT_EQ(level2.exitStatus, 0);
  size_t end2 = 0;
  const std::vector<Frame> frames2 = framesOf(level2.out, end2);
  ASSERT_EQ(frames2.size(), 4u);

  std::string damagedPayload = stream_;
  damagedPayload[third.payloadOffset + third.payloadLength / 2] ^= 0x01;
  std::string damagedHeader = stream_;
  // Byte 6 is past the magic and the type byte, so the frame is still taken for a data frame and
  // it is the header's check that fails.
  damagedHeader[third.offset + 6] ^= 0x01;
  std::string damagedEnd = stream_;
  damagedEnd[end_ + 20] ^= 0x01;
  // An end frame encoded properly that claims 3 frames after four data frames, so only the
  // comparison with what was decoded can reject it.
  const std::string wrongTotals =
      stream_.substr(0, end_) + encodeEndFrame({3, static_cast<uint64_t>(input_.size()), 0, kBlock});

  struct Input {
    BadCase expected;
    std::string bytes;
  };
  // Most faults are placed in the third frame, with two good frames before them, so the cases
  // check both that earlier output appears and that nothing later does. In "length past the end"
  // the header claims 1000 bytes more than the whole rest of the stream holds.
  const std::vector<Input> inputs = {
      {{"length past the end", "unexpected end of input (" + where + ")", 2},
       head + withCheckedHeader(rest.size() + 1000, kBlock) + thirdPayload + rest.substr(third.length)},
      {{"absurd length", "impossible payload length: " + where, 2},
       head + withCheckedHeader(uint64_t{1} << 40, kBlock) + thirdPayload},
      {{"absurd block length", "impossible block length: " + where, 2},
       head + withCheckedHeader(third.payloadLength, uint64_t{1} << 40) + thirdPayload},
      {{"damaged frame header", "damaged frame header: " + where, 2}, damagedHeader},
      {{"damaged payload", where + ": ", 2}, damagedPayload},
      {{"payload of two entries", where + ": the payload is not an archive of one entry", 2},
       head + withCheckedHeader(twoEntries.size(), kBlock) + twoEntries + rest.substr(third.length)},
      {{"payload not an archive", where + ": the payload is not a nuvok archive", 2},
       head + withCheckedHeader(5, kBlock) + "hello" + rest.substr(third.length)},
      {{"level differing from its neighbours", where + ": level 2 differs from the stream's level 1", 2},
       head + level2.out.substr(frames2[2].offset, frames2[2].length) + rest.substr(third.length)},
      {{"cut inside a frame", "unexpected end of input (" + where + ")", 2}, head + rest.substr(0, 1000)},
      {{"garbage between frames", "not a frame: " + where, 2}, head + "garbage" + rest},
      {{"damaged end frame", "damaged frame header: end frame at input offset " + std::to_string(end_), 4},
       damagedEnd},
      {{"end frame with other totals", "does not match the stream's 4 frames", 4}, wrongTotals},
      {{"missing end frame", "the stream has no end frame", 4}, stream_.substr(0, end_)},
      {{"garbage after the end frame", "garbage after the end of a stream at input offset " +
                                           std::to_string(stream_.size()), 4},
       stream_ + "x\n"},
      {{"stream of 0 bytes", "empty input: not a nuvok stream", 0}, ""},
      {{"not a stream", "standard input: not a nuvok stream", 0}, "hello, world\n"},
  };
  for (const Input& c : inputs) {
    SCOPED_TRACE(c.expected.title);
    // Several threads, so that good frames after the bad one must be held back too, even if they
    // could be decoded.
    const RunResult r = runNuvok(dir_.path(), {"-d", "--threads", "3"}, c.bytes);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find(c.expected.message), std::string::npos) << r.err;
    // The first newline is the last character, so the message is one line. On empty text both
    // sides would be npos and agree; the check before this one rules that out.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // one line
    // Two good frames give 131072 bytes. Four would give 262144, more than the input, because the
    // last block is short, so the input's size is the limit.
    const size_t written = std::min(input_.size(), static_cast<size_t>(kBlock) * c.expected.goodFrames);
    EXPECT_EQ(firstDifference(r.out, input_.substr(0, written)), "none");
  }
}

// The file-name form: FILE -> FILE.nvz and FILE.nvz -> FILE, each output
// written whole or not at all, never over an existing file.
struct FileCase {
  std::string title;
  // Paths are relative to the run's directory. Those under "sub/" or "d/" rely on the directories
  // the loop makes first.
  std::map<std::string, std::string> files;  // made before the run
  std::vector<std::string> args;
  int exitStatus;
  std::string message;  // in standard error ("" when it must be empty)
  // Only the names listed are checked; a file left out of the map may exist or not.
  std::map<std::string, std::optional<std::string>> after;  // contents; nullopt: must not exist
};

TEST(StreamFilesTest, NamedFilesBecomeStreamFilesAndBack) {
  ScratchDir made;
  const std::string a = sampleInput();
  const std::string b = readFile(dataPath("corpus/tiny-fail2ban-todo.txt"));
  // The file form writes what the filter writes.
  const RunResult sa = runNuvok(made.path(), {"--stream", "-1", "--block-size", "64K"}, a);
  const RunResult sb = runNuvok(made.path(), {"--stream", "-1", "--block-size", "64K"}, b);
  ASSERT_EQ(sa.exitStatus, 0) << sa.err;
  ASSERT_EQ(sb.exitStatus, 0) << sb.err;
  const std::string streamA = sa.out;
  const std::string streamB = sb.out;
  std::string damaged = streamA;
  // Inside the first frame's payload, so the error names frame 1 at offset 0.
  damaged[kDataFrameHeaderSize + 3000] ^= 0x04;
  // All four data frames are intact and only the end frame is gone. The reader looks for a fifth
  // frame where the data stops, hence "frame 5" at offset noEnd.size() in the expected message.
  const std::string noEnd = streamA.substr(0, streamA.size() - kEndFrameSize);
  const std::vector<std::string> compress = {"--stream", "-1", "--block-size", "64K"};
  // Takes the options by value, so each case extends its own copy and `compress` stays as it is
  // for the next one.
  const auto with = [](std::vector<std::string> args, std::initializer_list<std::string> more) {
    args.insert(args.end(), more);
    return args;
  };

  // Inputs are handled one by one: a refused one makes the exit status 1, but the others are still
  // done. With a.nvz already there, b.nvz is written all the same and a.nvz keeps its old bytes.
  const std::vector<FileCase> cases = {
      {"each file compressed beside itself and kept", {{"a", a}, {"sub/b", b}}, with(compress, {"a", "sub/b"}), 0, "",
       {{"a", a}, {"a.nvz", streamA}, {"sub/b", b}, {"sub/b.nvz", streamB}}},
      {"an existing output refused, the others still written", {{"a", a}, {"a.nvz", "mine"}, {"b", b}},
       with(compress, {"a", "b"}), 1, "nuvok: a.nvz: exists; not replaced", {{"a.nvz", "mine"}, {"b.nvz", streamB}}},
      {"a name with the suffix not compressed again", {{"a.nvz", streamA}}, with(compress, {"a.nvz"}), 1,
       "nuvok: a.nvz: already has the .nvz suffix; left alone", {{"a.nvz.nvz", std::nullopt}}},
      {"a missing input", {}, with(compress, {"gone"}), 1, "nuvok: gone: cannot open: No such file or directory",
       {{"gone.nvz", std::nullopt}}},
      {"a directory", {{"d/x", b}}, with(compress, {"d"}), 1, "nuvok: d: not a regular file; left alone",
       {{"d.nvz", std::nullopt}}},
      {"each stream file decompressed beside itself and kept", {{"a.nvz", streamA}, {"sub/b.nvz", streamB}},
       {"-d", "a.nvz", "sub/b.nvz"}, 0, "", {{"a", a}, {"a.nvz", streamA}, {"sub/b", b}}},
      {"--stream -d is the same", {{"a.nvz", streamA}}, {"--stream", "-d", "--threads", "3", "a.nvz"}, 0, "", {{"a", a}}},
      {"an existing output refused when decompressing", {{"a.nvz", streamA}, {"a", "mine"}, {"b.nvz", streamB}},
       {"-d", "a.nvz", "b.nvz"}, 1, "nuvok: a: exists; not replaced", {{"a", "mine"}, {"b", b}}},
      {"a name without the suffix refused", {{"a.gz", streamA}, {".nvz", streamA}}, {"-d", "a.gz", ".nvz"}, 1,
       "nuvok: a.gz: the name does not end in .nvz; left alone", {{"a", std::nullopt}, {"a.gz", streamA}}},
      {"a damaged stream leaves no output", {{"a.nvz", damaged}}, {"-d", "a.nvz"}, 1,
       "nuvok: a.nvz: frame 1 at input offset 0", {{"a", std::nullopt}, {"a.nvz", damaged}}},
      {"a stream cut short leaves no output, not even its good frames", {{"a.nvz", noEnd}}, {"-d", "a.nvz"}, 1,
       "nuvok: a.nvz: unexpected end of input (frame 5 at input offset " + std::to_string(noEnd.size()) + ": the stream has no end frame)", {{"a", std::nullopt}}},
      {"a file that is not a stream", {{"a.nvz", "hello\n"}}, {"-d", "a.nvz"}, 1, "nuvok: a.nvz: not a nuvok stream",
       {{"a", std::nullopt}}},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.title);
    ScratchDir dir;
    std::filesystem::create_directory(dir.file("sub"));
    std::filesystem::create_directory(dir.file("d"));
    for (const auto& [name, bytes] : c.files) writeFile(dir.file(name), bytes);
    const RunResult r = runNuvok(dir.path(), c.args);
    EXPECT_EQ(r.exitStatus, c.exitStatus) << r.err;
    // An empty message needs its own branch: find("") matches in every string, so the check below
    // would accept any error text.
    if (c.message.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_EQ(r.out, "");
    for (const auto& [name, bytes] : c.after) {
      if (!bytes) {
        EXPECT_FALSE(std::filesystem::exists(dir.file(name))) << name;
      } else {
        EXPECT_EQ(firstDifference(readFile(dir.file(name)), *bytes), "none") << name;
      }
    }
    // Looks in both directories that outputs go to, after failed runs as well as good ones.
    // rfind(prefix, 0) can only match at position 0, so it tests how the name begins.
    for (const char* where : {"", "sub"})
      for (const std::string& entry : directoryEntries(dir.file(where)))
        EXPECT_NE(entry.rfind(".nuvok-", 0), 0u) << "temporary file left: " << where << "/" << entry;
  }
}

TEST(StreamFilesTest, OutputTakesTheModeAndTimeOfItsInput) {
  ScratchDir dir;
  writeFile(dir.file("a"), "some text\n");
  namespace fs = std::filesystem;
  // Mode 0640, which differs from the 0644 a new file gets under the common umask 022, so the mode
  // must really be taken from the input.
  fs::permissions(dir.file("a"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Fifty hours back, so the time a file gets simply by being written cannot match by chance.
  const auto time = fs::last_write_time(dir.file("a")) - std::chrono::hours(50);
  fs::last_write_time(dir.file("a"), time);
  ASSERT_EQ(runNuvok(dir.path(), {"--stream", "a"}).exitStatus, 0);
  EXPECT_EQ(fs::status(dir.file("a.nvz")).permissions(), fs::status(dir.file("a")).permissions());
  EXPECT_EQ(fs::last_write_time(dir.file("a.nvz")), time);
  // An existing output is never replaced, so the original has to make way before decompressing. It
  // is kept under another name to compare modes.
  fs::rename(dir.file("a"), dir.file("a.orig"));
  const RunResult back = runNuvok(dir.path(), {"-d", "a.nvz"});
  ASSERT_EQ(back.exitStatus, 0) << back.err;
  EXPECT_EQ(readFile(dir.file("a")), "some text\n");
  EXPECT_EQ(fs::status(dir.file("a")).permissions(), fs::status(dir.file("a.orig")).permissions());
  // The time has passed through two runs, from a to a.nvz and from there to the new a, and must
  // come back exactly.
  EXPECT_EQ(fs::last_write_time(dir.file("a")), time);
}

}  // namespace
}  // namespace nuvok::test
