#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "conversion/operation.h"
#include "platform/state_folder.h"

/// What a later run needs to put a file back as it was when a conversion of
/// it was cut short: which file, how long, the conversion, and the
/// fingerprint of every sector of its original content.
struct RepairRecord {
  std::uint64_t device = 0;  ///< with `file`, which file this is
  std::uint64_t file = 0;
  std::uint64_t size = 0;
  Operation operation = Operation::Complement;
  std::int32_t value = 0;
  std::string path;
  std::vector<std::uint32_t> fingerprints;  ///< one per sector, sectorsIn(size)
};

/// The record as stored: a mark, the fields and the path; the fingerprints;
/// a CRC32C of all that; little-endian throughout. Kept in those pieces and
/// written from them, so the fingerprints, nearly all of it, are never copied.
class StoredRecord {
 public:
  StoredRecord() = default;
  /// Takes the fingerprints of `record`.
  explicit StoredRecord(RepairRecord&& record);

  StateFolder::Pieces pieces() const;

 private:
  std::span<const std::uint8_t> fingerprintBytes() const {
    return {reinterpret_cast<const std::uint8_t*>(fingerprints_.data()), 4 * fingerprints_.size()};
  }

  std::vector<std::uint8_t> head_;
  std::vector<std::uint32_t> fingerprints_;  ///< little-endian as they lie in memory
  std::uint8_t check_[4] = {};
};

/// The record as stored, in one piece.
std::vector<std::uint8_t> encodeRecord(const RepairRecord& record);

/// The record stored as `bytes`; none when they are not a whole, undamaged
/// record.
std::optional<RepairRecord> decodeRecord(const std::vector<std::uint8_t>& bytes);

/// The name a record of the file `device`/`file` begins with.
std::string recordStem(std::uint64_t device, std::uint64_t file);

/// What one sector of a file holds, judged by its fingerprint.
enum class SectorHolds { Original, Converted, Neither };

/// Judges the `size` bytes at `sector` against the original's `fingerprint`.
/// `scratch` (at least `size` bytes) receives the sector converted back.
SectorHolds judgeSector(const std::uint8_t* sector, std::size_t size, std::uint32_t fingerprint,
                        Operation operation, std::int32_t value, std::uint8_t* scratch);
