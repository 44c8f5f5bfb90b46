#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "conversion/console_report.h"
#include "conversion/operation.h"
#include "conversion/repair_record.h"
#include "platform/file_access.h"
#include "platform/state_folder.h"

/// The repair record of one write-back: on the disk before the first byte of
/// the file is overwritten, gone once the file is whole again, converted or
/// as it was. While it is there, a later run can tell for every sector of the
/// file whether it holds the original or the converted bytes, and put the
/// original back. Where no record can be had the write goes on without one,
/// and the console says so.
class WriteRecord {
 public:
  WriteRecord(StateFolder& folder, Console console) : folder_(folder), console_(console) {}
  WriteRecord(const WriteRecord&) = delete;
  WriteRecord& operator=(const WriteRecord&) = delete;
  ~WriteRecord() { folder_.release(name_); }

  /// Builds the record of `length` original bytes, loaded from `file` at
  /// `path`, whose sectors have the `fingerprints` (none where there was no
  /// memory for them). The record outlasts a power cut where the file does.
  void prepare(const FileState& file, const std::string& path,
               std::vector<std::uint32_t> fingerprints, std::uint64_t length,
               Operation operation, std::int32_t value);

  /// Writes the record to the disk; where it cannot, says so in one line.
  void store();

  /// The file is whole: removes the record, on the disk. Says so where it
  /// cannot, since the next start would then undo the conversion.
  void remove();

  /// True while a stored record is kept for the next start to act on.
  bool stored() const { return !name_.empty(); }

 private:
  StateFolder& folder_;
  Console console_;
  std::string stem_;
  StoredRecord stored_;
  StateFolder::Lasting lasting_ = StateFolder::Lasting::PowerCut;
  IoStatus unavailable_;  ///< why no record could be built
  bool wanted_ = false;   ///< something will be overwritten
  std::string name_;      ///< the stored record; empty when none
};
