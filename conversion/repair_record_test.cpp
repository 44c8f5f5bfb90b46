/*
 * Checks that a record survives encoding and decoding, that a cut, lengthened or flipped one is
 * refused, and that judgeSector tells a sector's three states apart. The record tests start from
 * sampleRecord, whose fields are chosen so that a swapped, shortened or misplaced value shows up
 * in expectSame. The sector tests run once for each conversion in the parameter list and build
 * their converted and edited sectors from one pattern.
 */
#include "conversion/repair_record.h"

#include <gtest/gtest.h>

#include "conversion/byte_transform.h"
#include "conversion/sector_fingerprint.h"
#include "tests/support/temp_dir.h"

namespace {

RepairRecord sampleRecord(std::uint64_t size) {
  RepairRecord record;
  // All eight bytes of each number differ, so a wrong byte order or exchanged halves cannot pass
  // unnoticed.
  record.device = 0x0123456789ABCDEFull;
  record.file = 0xFEDCBA9876543210ull;
  record.size = size;
  record.operation = Operation::AddSubtract;
  record.value = -3;
  // The explicit length carries the path past its zero byte: 5 bytes of "/tmp/", 9 for the three
  // characters in UTF-8, the zero, the x and the literal's terminator make 17.
  record.path = std::string("/tmp/データ\0x", 17);
  // The multiplier is odd, so each sector gets a different value and a shifted or reordered list
  // is seen.
  for (std::uint64_t i = 0; i < sectorsIn(size); ++i)
    record.fingerprints.push_back(static_cast<std::uint32_t>(0x9E3779B9u * (i + 1)));
  return record;
}

void expectSame(const RepairRecord& a, const RepairRecord& b) {
  EXPECT_EQ(a.device, b.device);
  EXPECT_EQ(a.file, b.file);
  EXPECT_EQ(a.size, b.size);
  EXPECT_EQ(a.operation, b.operation);
  EXPECT_EQ(a.value, b.value);
  EXPECT_EQ(a.path, b.path);
  EXPECT_EQ(a.fingerprints, b.fingerprints);
}

TEST(RepairRecord, ReadsBackAsWritten) {
  // An empty file, one shorter than a sector, one exactly a sector long, and one running a byte
  // into its fourth sector.
  for (std::uint64_t size : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{kSectorSize},
                             std::uint64_t{3 * kSectorSize + 1}}) {
    RepairRecord record = sampleRecord(size);
    std::optional<RepairRecord> back = decodeRecord(encodeRecord(record));
    // Must stop the test here, as the next line dereferences the optional.
    ASSERT_TRUE(back) << size << " bytes";
    expectSame(*back, record);
  }
  RepairRecord complement = sampleRecord(10);
  complement.operation = Operation::Complement;
  complement.value = 0;
  std::optional<RepairRecord> back = decodeRecord(encodeRecord(complement));
  ASSERT_TRUE(back);
  expectSame(*back, complement);
}

// About 0.8 % of the file: four bytes per sector and a small header.
TEST(RepairRecord, SmallBesideItsFile) {
  const std::uint64_t size = std::uint64_t{64} << 20;
  RepairRecord record = sampleRecord(size);
  // Beside the fingerprints the record holds only 52 bytes of header, 17 of path and 4 of CRC.
  EXPECT_LE(encodeRecord(record).size(), size / 100);
}

// A record cut short or damaged anywhere is no record: never a wrong one.
TEST(RepairRecord, CutOrDamagedIsRefused) {
  const std::vector<std::uint8_t> bytes = encodeRecord(sampleRecord(2 * kSectorSize + 5));
  // The whole record is 52 + 17 + 3 * 4 + 4 = 85 bytes. Up to 55 the minimum length refuses it,
  // from 56 to 84 the comparison of path and sectors with the room left.
  for (std::size_t length = 0; length < bytes.size(); ++length)
    EXPECT_FALSE(decodeRecord(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + length)))
        << "cut to " << length << " bytes";
  std::vector<std::uint8_t> longer = bytes;
  // With 86 bytes the room is 30: 13 / 4 still allows three sectors, and only the exact sum, 29
  // against 30, refuses it.
  longer.push_back(0);
  EXPECT_FALSE(decodeRecord(longer)) << "a byte too many";
  for (std::size_t at = 0; at < bytes.size(); ++at)
    for (std::uint8_t flip : {std::uint8_t{0x01}, std::uint8_t{0x80}}) {
      std::vector<std::uint8_t> damaged = bytes;
      // Some flips leave all lengths in agreement: the size's lowest bit turns two sectors and 5
      // bytes into two and 4, still three sectors, and only the CRC notices.
      damaged[at] ^= flip;
      EXPECT_FALSE(decodeRecord(damaged)) << "byte " << at << " flipped by " << int{flip};
    }
}

TEST(RepairRecord, StemNamesTheFile) {
  EXPECT_EQ(recordStem(0x803, 0x1F2E), "803-1f2e");
  EXPECT_NE(recordStem(1, 23), recordStem(12, 3));
}

struct JudgeCase {
  const char* name;
  Operation operation;
  std::int32_t value;
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a parameter.
void PrintTo(const JudgeCase& c, std::ostream* out) { *out << c.name; }

class JudgeSector : public testing::TestWithParam<JudgeCase> {};

// Original, converted and neither, for a whole sector and a short last one.
TEST_P(JudgeSector, TellsOriginalConvertedAndNeither) {
  const JudgeCase& c = GetParam();
  for (std::size_t size : {kSectorSize, std::size_t{1}, std::size_t{77}}) {
    Bytes original = patternBytes(size, 9);
    const std::uint32_t fingerprint = sectorFingerprint(original.data(), size);
    Bytes scratch(size);
    EXPECT_EQ(judgeSector(original.data(), size, fingerprint, c.operation, c.value,
                          scratch.data()),
              SectorHolds::Original);
    Bytes converted = original;
    transformBytes(converted.data(), size, c.operation, c.value);
    EXPECT_EQ(judgeSector(converted.data(), size, fingerprint, c.operation, c.value,
                          scratch.data()),
              SectorHolds::Converted) << size << " bytes";
    // Has to come before the next judgeSector call, which overwrites `scratch`.
    EXPECT_EQ(scratch, original) << "the converted sector, put back";
    Bytes edited = converted;
    // Flipping 0x10 moves a byte by 16, which none of the listed conversions does. With a value of
    // 16 added to the list, a one-byte sector could turn back into the original here.
    edited[size / 2] ^= 0x10;
    EXPECT_EQ(judgeSector(edited.data(), size, fingerprint, c.operation, c.value,
                          scratch.data()),
              SectorHolds::Neither) << size << " bytes";
    // The last byte changed in the original; a one-byte sector has only its first.
    if (size == 1) continue;
    // For a single byte, adding 1 would under AddOne produce exactly the converted sector. In
    // longer ones the first byte, and so the fingerprint's low byte, stays the same, and the CRC
    // bits above it must tell the difference.
    edited = original;
    edited[size - 1] = static_cast<std::uint8_t>(edited[size - 1] + 1);
    EXPECT_EQ(judgeSector(edited.data(), size, fingerprint, c.operation, c.value,
                          scratch.data()),
              SectorHolds::Neither) << size << " bytes";
  }
}

// 128 is its own inverse modulo 256, and 257 acts on a byte as 1 does.
INSTANTIATE_TEST_SUITE_P(Operations, JudgeSector,
                         testing::Values(JudgeCase{"Complement", Operation::Complement, 0},
                                         JudgeCase{"AddOne", Operation::AddSubtract, 1},
                                         JudgeCase{"SubtractThree", Operation::AddSubtract, -3},
                                         JudgeCase{"Add128", Operation::AddSubtract, 128},
                                         JudgeCase{"Add257", Operation::AddSubtract, 257}),
                         [](const testing::TestParamInfo<JudgeCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, and each must be unique.
                           return std::string(info.param.name);
                         });

// Adding a multiple of 256 changes nothing: every sector is the original.
TEST(JudgeSector, NothingChangedIsOriginal) {
  Bytes sector = patternBytes(kSectorSize, 4);
  Bytes scratch(kSectorSize);
  // Converting back by 256 would match too, so the result rests on judgeSector trying Original
  // first.
  EXPECT_EQ(judgeSector(sector.data(), kSectorSize, sectorFingerprint(sector.data(), kSectorSize),
                        Operation::AddSubtract, 256, scratch.data()),
            SectorHolds::Original);
}

}  // namespace
