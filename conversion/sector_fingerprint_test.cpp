#include "conversion/sector_fingerprint.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "conversion/byte_transform.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(SectorFingerprint, Crc32cOfTheCheckString) {
  const char* check = "123456789";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(check);
  EXPECT_EQ(crc32c(bytes, 9), 0xE3069283u);
  EXPECT_EQ(crc32cPortable(bytes, 9), 0xE3069283u);
  // Continued in two parts it is the same.
  EXPECT_EQ(crc32c(bytes + 4, 5, crc32c(bytes, 4)), 0xE3069283u);
}

// The instruction and the tables agree on every length and alignment the
// sectors come in.
TEST(SectorFingerprint, InstructionAndTablesAgree) {
  Bytes data = patternBytes(2 * kSectorSize + 17, 7);
  for (std::size_t start = 0; start < 9; ++start)
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8},
                             std::size_t{9}, kSectorSize - 1, kSectorSize, 2 * kSectorSize})
      EXPECT_EQ(crc32c(data.data() + start, size), crc32cPortable(data.data() + start, size))
          << "start " << start << ", " << size << " bytes";
}

// A range of sectors, done in threes or one by one, on threads or not, gives
// each sector's own fingerprint, the short last one included.
TEST(SectorFingerprint, RangesGiveEachSectorsOwn) {
  for (std::uint64_t length : {std::uint64_t{1}, std::uint64_t{kSectorSize},
                               std::uint64_t{5 * kSectorSize + 3}, std::uint64_t{7 * kSectorSize}}) {
    Bytes data = patternBytes(static_cast<std::size_t>(length), 3);
    const std::uint64_t sectors = sectorsIn(length);
    std::vector<std::uint32_t> one(sectors);
    for (std::uint64_t i = 0; i < sectors; ++i) {
      std::size_t size = static_cast<std::size_t>(
          std::min<std::uint64_t>(kSectorSize, length - i * kSectorSize));
      one[i] = sectorFingerprint(data.data() + i * kSectorSize, size);
    }
    for (std::uint64_t first = 0; first < sectors; ++first)
      for (std::uint64_t count = 0; first + count <= sectors; ++count) {
        std::vector<std::uint32_t> range(count + 1, 0xDEADBEEFu);
        fingerprintSectors(data.data(), length, first, count, range.data());
        for (std::uint64_t i = 0; i < count; ++i)
          EXPECT_EQ(range[i], one[first + i]) << length << " bytes, sector " << first + i;
        EXPECT_EQ(range[count], 0xDEADBEEFu) << "wrote past its range";
      }
    std::vector<std::uint32_t> all(sectors);
    fingerprintAll(data.data(), length, all.data());
    EXPECT_EQ(all, one) << length << " bytes";
  }
}

// Large enough to be shared among threads.
TEST(SectorFingerprint, SharedAmongThreadsLikeOne) {
  const std::uint64_t length = (std::uint64_t{64} << 20) + 100;
  Bytes data = patternBytes(static_cast<std::size_t>(length), 5);
  std::vector<std::uint32_t> shared(sectorsIn(length)), alone(sectorsIn(length));
  fingerprintAll(data.data(), length, shared.data());
  fingerprintSectors(data.data(), length, 0, alone.size(), alone.data());
  EXPECT_EQ(shared, alone);
}

// No conversion that changes a sector leaves its fingerprint: not for any
// first byte, nor any value.
TEST(SectorFingerprint, ConvertedSectorNeverSharesIt) {
  for (int first = 0; first < 256; ++first) {
    Bytes sector = patternBytes(kSectorSize, static_cast<unsigned>(first) + 1);
    sector[0] = static_cast<std::uint8_t>(first);
    const std::uint32_t original = sectorFingerprint(sector.data(), sector.size());
    Bytes converted = complemented(sector);
    EXPECT_NE(sectorFingerprint(converted.data(), converted.size()), original);
    for (int value = 1; value < 256; ++value) {
      converted = sector;
      transformBytes(converted.data(), converted.size(), Operation::AddSubtract, value);
      ASSERT_NE(sectorFingerprint(converted.data(), converted.size()), original)
          << "first byte " << first << ", value " << value;
    }
  }
}

// A byte changed anywhere but the first shows in the CRC part.
TEST(SectorFingerprint, AnyOtherChangeShows) {
  Bytes sector = patternBytes(kSectorSize, 11);
  const std::uint32_t original = sectorFingerprint(sector.data(), sector.size());
  for (std::size_t at = 1; at < kSectorSize; ++at) {
    Bytes changed = sector;
    changed[at] ^= 0x01;
    EXPECT_NE(sectorFingerprint(changed.data(), changed.size()), original) << "byte " << at;
  }
}

}  // namespace
