// The integrity record: encoding and decoding, and telling damage from a
// record and from no record at all.
#include "archive/integrity_record.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace nuvok {
namespace {

struct RecordCase {
  std::vector<FileIntegrity> files;
};

class RecordRoundTripTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordRoundTripTest, DecodesToWhatWasEncoded) {
  const std::vector<FileIntegrity>& files = GetParam().files;
  const std::string stream = "coded stream bytes \xff\x01";
  const std::string bytes = stream + encodeIntegrityRecord(files, 0x1122334455667788ull, 0x99aabbccddeeff00ull);
  EXPECT_EQ(static_cast<int64_t>(bytes.size() - stream.size()), integrityRecordLength(files.size()));
  const IntegrityRecord r = decodeIntegrityRecord(bytes);
  ASSERT_EQ(r.status, RecordStatus::Valid) << (r.damage ? r.damage : "");
  EXPECT_EQ(r.start, static_cast<int64_t>(stream.size()));
  EXPECT_EQ(r.headerHash, 0x1122334455667788ull);
  EXPECT_EQ(r.streamHash, 0x99aabbccddeeff00ull);
  ASSERT_EQ(r.files.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(r.files[i].size, files[i].size) << i;
    EXPECT_EQ(r.files[i].hash, files[i].hash) << i;
    EXPECT_EQ(r.files[i].mode, files[i].mode & (07777u | kChangedWhileArchived)) << i;
    EXPECT_EQ(r.files[i].mtimeNs, files[i].mtimeNs) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, RecordRoundTripTest,
    ::testing::Values(RecordCase{{}}, RecordCase{{{5, 0xdeadbeefcafef00dull, 0100600, 1700000000123456789ll}}},
                      RecordCase{{{0, 0x2d06800538d394c2ull, 0755, -1},
                                  {2147483647, ~0ull, 07777, 0},
                                  {1, 1, 0644, INT64_MIN}}},
                      RecordCase{{{3, 7, 0644 | kChangedWhileArchived, 5}, {4, 8, 0600, 6}}}));

// The mark of a file that changed while it was archived is bit 31 of its
// mode field and nothing else: the record keeps its layout and length, and
// differs from the unmarked one in that bit and the record's own hash only.
TEST(IntegrityRecord, ChangedFileMarkIsOneBitOfTheModeField) {
  const std::vector<FileIntegrity> plain = {{12, 0x0123456789abcdefull, 0640, 42}, {7, 3, 0755, 43}};
  std::vector<FileIntegrity> marked = plain;
  marked[1].mode |= kChangedWhileArchived;
  const std::string a = encodeIntegrityRecord(plain, 1, 2);
  const std::string b = encodeIntegrityRecord(marked, 1, 2);
  ASSERT_EQ(a.size(), b.size());
  const size_t modeTop = kRecordStartSize + kRecordEntrySize + 16 + 3;  // the mode field's last byte
  const size_t hashField = a.size() - kRecordTrailerSize + 8;
  for (size_t i = 0; i < a.size(); ++i) {
    if (i == modeTop) {
      EXPECT_EQ(static_cast<unsigned char>(a[i] ^ b[i]), 0x80u);
    } else if (i < hashField || i >= hashField + 8) {
      EXPECT_EQ(a[i], b[i]) << "byte " << i;
    }
  }
  EXPECT_NE(a.substr(hashField, 8), b.substr(hashField, 8));
  const IntegrityRecord r = decodeIntegrityRecord(b);
  ASSERT_EQ(r.status, RecordStatus::Valid);
  EXPECT_EQ(r.files[0].mode, 0640u);
  EXPECT_EQ(r.files[1].mode, 0755u | kChangedWhileArchived);
  // Bits 12 to 30 are never written.
  EXPECT_EQ(decodeIntegrityRecord(encodeIntegrityRecord({{1, 1, 0x7ffff000u | 0644, 0}}, 1, 2)).files[0].mode, 0644u);
}

std::string sampleRecord() {
  return encodeIntegrityRecord({{12, 0x0123456789abcdefull, 0640, 42}, {7, 0xfedcba9876543210ull, 0755, 43}}, 1, 2);
}

// Any single flipped bit anywhere in the record, its tag and version
// included, is reported as damage: never taken for a valid record, never
// for no record.
TEST(IntegrityRecord, EveryFlippedBitIsDamage) {
  const std::string record = sampleRecord();
  for (size_t i = 0; i < record.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string damaged = record;
      damaged[i] = static_cast<char>(damaged[i] ^ (1 << bit));
      const IntegrityRecord r = decodeIntegrityRecord(damaged);
      EXPECT_EQ(r.status, RecordStatus::Damaged) << "byte " << i << " bit " << bit;
      EXPECT_NE(r.damage, nullptr);
    }
  }
}

TEST(IntegrityRecord, BytesWithoutATagAreNoRecord) {
  for (const std::string& bytes : {std::string(), std::string("nuvok -4\r\n\x1a\0", 12), std::string(200, '\xff')})
    EXPECT_EQ(decodeIntegrityRecord(bytes).status, RecordStatus::Absent) << bytes.size();
}

// The file reader: finds the record at the end of an archive, and tells a
// record whose end was cut off from no record.
TEST(IntegrityRecord, ReaderFindsTheRecordAndSeesACutOne) {
  const std::string stream = "nuvok -4\r\n3\ta\r\n\x1a" + std::string("xyz\0", 4);
  const std::string record = sampleRecord();
  for (size_t cut = 0; cut <= record.size(); ++cut) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    const std::string bytes = stream + record.substr(0, record.size() - cut);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    const IntegrityRecord r = readIntegrityRecord(f, 16, 2, 1);
    std::fclose(f);
    if (cut == 0) {
      ASSERT_EQ(r.status, RecordStatus::Valid);
      EXPECT_EQ(r.start, static_cast<int64_t>(stream.size()));
      EXPECT_EQ(r.files.size(), 2u);
    } else if (cut <= record.size() - kRecordStartSize) {
      EXPECT_EQ(r.status, RecordStatus::Damaged) << "cut " << cut;
    } else {
      // Less than the record's start is left: indistinguishable from stream bytes.
      EXPECT_EQ(r.status, RecordStatus::Absent) << "cut " << cut;
    }
  }
}

// A damaged length field must not make the reader seek before the coded
// stream or read a huge amount.
TEST(IntegrityRecord, ImpossibleLengthIsDamage) {
  std::string record = sampleRecord();
  const size_t lengthAt = record.size() - kRecordTrailerSize;
  for (const uint64_t length : {0ull, 24ull, 1ull << 62, static_cast<unsigned long long>(record.size() + 1)}) {
    std::string damaged = record;
    for (int i = 0; i < 8; ++i) damaged[lengthAt + i] = static_cast<char>((length >> (8 * i)) & 255);
    std::FILE* f = std::tmpfile();
    std::fwrite(damaged.data(), 1, damaged.size(), f);
    EXPECT_EQ(readIntegrityRecord(f, 0, 2, 1).status, RecordStatus::Damaged) << length;
    std::fclose(f);
  }
}

// Bytes after the record do not hide it: a record of the header (its
// header hash) is found, and where it ends (a copy of the whole archive
// appended: the copy's); a record of another number of files than the
// header lists is told apart without reading it.
TEST(IntegrityRecord, ReaderFindsTheRecordBehindAppendedBytes) {
  const std::string stream = "nuvok -4\r\n3\ta\r\n\x1a" + std::string("xyz\0", 4);
  const std::string record = sampleRecord();  // header hash 1
  const std::string other = encodeIntegrityRecord({{1, 2, 0600, 3}, {4, 5, 0600, 6}}, 9, 9);
  for (const std::string& tail : {std::string(9, '\x01'), std::string(1000, '\xff'), stream + record, stream + other,
                                  std::string("NVKCHECK") + std::string(30, 'q')}) {
    std::FILE* f = std::tmpfile();
    const std::string bytes = stream + record + tail;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    const IntegrityRecord r = readIntegrityRecord(f, 10, 2, 1);
    ASSERT_EQ(r.status, RecordStatus::Valid) << tail.size();
    const size_t before = tail == stream + record ? bytes.size() - record.size() : stream.size();
    EXPECT_EQ(r.start, static_cast<int64_t>(before)) << tail.size();
    EXPECT_EQ(r.end, static_cast<int64_t>(before + record.size())) << tail.size();
    // Asked for three files, the same record is one that does not match.
    const IntegrityRecord three = readIntegrityRecord(f, 10, 3, 1);
    std::fclose(f);
    EXPECT_NE(three.status, RecordStatus::Valid) << tail.size();
  }
}

TEST(IntegrityRecord, HasherAgreesWithTheOneShotHash) {
  for (const size_t size : {0u, 1u, 4095u, 4096u, 4097u, 20000u}) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + i / 251);
    ContentHasher h;
    for (char c : bytes) h.add(static_cast<unsigned char>(c));
    EXPECT_EQ(h.count(), size);
    EXPECT_EQ(h.digest(), XXH3_64bits(bytes.data(), bytes.size())) << size;
  }
}

}  // namespace
}  // namespace nuvok
