/*
 * Turns a repair record into its stored bytes and back, and judges a sector by its fingerprint.
 * StoredRecord builds header and path in one buffer, takes over the fingerprints and puts a CRC32C
 * over both; encodeRecord joins those pieces. decodeRecord reads the same layout at fixed offsets,
 * so a field moved in one must be moved in the other. It yields a record only when mark, version,
 * sector size, operation, exact length and CRC all agree.
 */
#include "conversion/repair_record.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "conversion/byte_transform.h"
#include "conversion/sector_fingerprint.h"

namespace {

// A reference keeps the array type, so sizeof in decodeRecord gives the mark's length; a plain
// auto would decay to a pointer.
constexpr const auto& kMark = StateFolder::kRecordMark;
constexpr std::uint32_t kVersion = 1;
// The mark, the version, the sector size, device, file, size, operation,
// value and path length, before the path.
constexpr std::size_t kHeaderSize = 8 + 4 + 4 + 8 + 8 + 8 + 4 + 4 + 4;

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}
void put64(std::vector<std::uint8_t>& out, std::uint64_t value) {
  put32(out, static_cast<std::uint32_t>(value));
  put32(out, static_cast<std::uint32_t>(value >> 32));
}
std::uint32_t get32(const std::uint8_t* at) {
  // Each byte is widened before its shift: left as an int, 0x80 << 24 would reach the sign bit.
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}
std::uint64_t get64(const std::uint8_t* at) {
  return get32(at) | static_cast<std::uint64_t>(get32(at + 4)) << 32;
}

}  // namespace

// Only the fingerprints are moved out of `record`; the body still reads its path and other fields.
StoredRecord::StoredRecord(RepairRecord&& record) : fingerprints_(std::move(record.fingerprints)) {
  head_.reserve(kHeaderSize + record.path.size());
  for (char mark : kMark) head_.push_back(static_cast<std::uint8_t>(mark));
  put32(head_, kVersion);
  put32(head_, static_cast<std::uint32_t>(kSectorSize));
  put64(head_, record.device);
  put64(head_, record.file);
  put64(head_, record.size);
  put32(head_, static_cast<std::uint32_t>(record.operation));
  put32(head_, static_cast<std::uint32_t>(record.value));
  put32(head_, static_cast<std::uint32_t>(record.path.size()));
  head_.insert(head_.end(), record.path.begin(), record.path.end());
  // fingerprintBytes() hands out this memory as it lies, so a big-endian machine must swap each
  // value before the CRC is taken: 0x11223344 becomes 0x44332211.
  if constexpr (std::endian::native == std::endian::big)
    for (std::uint32_t& fingerprint : fingerprints_)
      fingerprint = (fingerprint >> 24) | (fingerprint >> 8 & 0xFF00u) |
                    (fingerprint << 8 & 0xFF0000u) | (fingerprint << 24);
  std::span<const std::uint8_t> bytes = fingerprintBytes();
  // The head's CRC is carried on over the fingerprints, which equals the single CRC decodeRecord
  // takes over both joined.
  std::uint32_t check = crc32c(bytes.data(), bytes.size(), crc32c(head_.data(), head_.size()));
  for (int i = 0; i < 4; ++i) check_[i] = static_cast<std::uint8_t>(check >> (8 * i));
}

// The spans point into this object, so it must stay in place and unchanged while they are used.
StateFolder::Pieces StoredRecord::pieces() const {
  return {std::span<const std::uint8_t>(head_), fingerprintBytes(),
          std::span<const std::uint8_t>(check_)};
}

std::vector<std::uint8_t> encodeRecord(const RepairRecord& record) {
  RepairRecord copy = record;
  const StoredRecord stored(std::move(copy));
  std::vector<std::uint8_t> out;
  for (std::span<const std::uint8_t> piece : stored.pieces())
    out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

std::optional<RepairRecord> decodeRecord(const std::vector<std::uint8_t>& bytes) {
  // The shortest record has an empty path and no sectors: 52 + 4 = 56 bytes. With fewer, the fixed
  // offsets could read past the end and `room` would wrap.
  if (bytes.size() < kHeaderSize + 4) return std::nullopt;
  const std::uint8_t* at = bytes.data();
  if (std::memcmp(at, kMark, sizeof kMark) != 0 || get32(at + 8) != kVersion ||
      get32(at + 12) != kSectorSize)
    return std::nullopt;
  RepairRecord record;
  record.device = get64(at + 16);
  record.file = get64(at + 24);
  record.size = get64(at + 32);
  std::uint32_t operation = get32(at + 40);
  if (operation > static_cast<std::uint32_t>(Operation::AddSubtract)) return std::nullopt;
  record.operation = static_cast<Operation>(operation);
  record.value = static_cast<std::int32_t>(get32(at + 44));
  const std::uint64_t pathSize = get32(at + 48);
  const std::uint64_t sectors = sectorsIn(record.size);
  // Counted so that no size can wrap: the bytes must be exactly this long.
  const std::uint64_t room = bytes.size() - kHeaderSize - 4;
  // The first test keeps room - pathSize from wrapping, the second 4 * sectors. A record of 85
  // bytes leaves 29, filled by a 17-byte path and three sectors.
  if (pathSize > room || sectors > (room - pathSize) / 4 || pathSize + 4 * sectors != room)
    return std::nullopt;
  const std::size_t end = bytes.size() - 4;
  // No buffer is sized from the fields until lengths and CRC agree, so a damaged size cannot ask
  // for a huge allocation.
  if (crc32c(at, end) != get32(at + end)) return std::nullopt;
  record.path.assign(reinterpret_cast<const char*>(at + kHeaderSize),
                     static_cast<std::size_t>(pathSize));
  record.fingerprints.resize(static_cast<std::size_t>(sectors));
  const std::uint8_t* fingerprint = at + kHeaderSize + pathSize;
  for (std::uint32_t& value : record.fingerprints) {
    value = get32(fingerprint);
    fingerprint += 4;
  }
  return record;
}

std::string recordStem(std::uint64_t device, std::uint64_t file) {
  char stem[40];
  // Without the hyphen, 0x1 with 0x23 and 0x12 with 0x3 would both give "123".
  std::snprintf(stem, sizeof stem, "%llx-%llx", static_cast<unsigned long long>(device),
                static_cast<unsigned long long>(file));
  return stem;
}

SectorHolds judgeSector(const std::uint8_t* sector, std::size_t size, std::uint32_t fingerprint,
                        Operation operation, std::int32_t value, std::uint8_t* scratch) {
  // Original is tried first, so a conversion that changes nothing counts as Original and `scratch`
  // stays untouched.
  if (sectorFingerprint(sector, size) == fingerprint) return SectorHolds::Original;
  std::memcpy(scratch, sector, size);
  transformBytes(scratch, size, operation, inverseValue(operation, value));
  if (sectorFingerprint(scratch, size) == fingerprint) return SectorHolds::Converted;
  return SectorHolds::Neither;
}
