#pragma once

#include <cstddef>
#include <cstdint>

/// The file is told apart in sectors of this many bytes, the smallest piece a
/// disk writes whole; the last sector of a file may be shorter.
inline constexpr std::size_t kSectorSize = 512;

/// The number of sectors in `length` bytes.
inline std::uint64_t sectorsIn(std::uint64_t length) {
  return (length + kSectorSize - 1) / kSectorSize;
}

/// CRC32C (Castagnoli) of `size` bytes, continuing from `crc` (0 to start).
std::uint32_t crc32c(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);

/// The same, computed without the processor's CRC instruction, as on
/// processors that lack it.
std::uint32_t crc32cPortable(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);

/// The fingerprint of one sector: its CRC32C with the low byte replaced by
/// the sector's first byte. A conversion that changes anything changes every
/// byte, the first included, so a sector and its converted self never share
/// a fingerprint; the CRC tells either from a sector someone else wrote.
std::uint32_t sectorFingerprint(const std::uint8_t* sector, std::size_t size);

/// Fingerprints sectors `first` to `first + count - 1` of the `length` bytes
/// at `data` into `into[0]` onward. Ranges that do not overlap can be done on
/// threads of their own.
void fingerprintSectors(const std::uint8_t* data, std::uint64_t length, std::uint64_t first,
                        std::uint64_t count, std::uint32_t* into);

/// Fingerprints every sector of the `length` bytes at `data` into `into`
/// (sectorsIn(length) values), sharing the work among worker threads.
void fingerprintAll(const std::uint8_t* data, std::uint64_t length, std::uint32_t* into);

/// The same for sectors `first` to `first + count - 1` only, into `into[0]`
/// onward.
void fingerprintAll(const std::uint8_t* data, std::uint64_t length, std::uint64_t first,
                    std::uint64_t count, std::uint32_t* into);
