/*
 * Keeps a repair record around one write-back, in the order prepare, store, remove. The first step
 * works in memory and holds any failure in unavailable_, which store() reports instead of writing.
 * A non-empty name_ marks a record as stored, and removal depends on it.
 */
#include "conversion/write_record.h"

#include <new>
#include <stdexcept>

#include "conversion/sector_fingerprint.h"

void WriteRecord::prepare(const FileState& file, const std::string& path,
                          std::vector<std::uint32_t> fingerprints, std::uint64_t length,
                          Operation operation, std::int32_t value) {
  // Nothing is overwritten in an empty file.
  wanted_ = length > 0;
  if (!wanted_) return;
  // The record needs one fingerprint per sector, so an empty vector also ends here.
  if (fingerprints.size() != sectorsIn(length)) {
    unavailable_ = IoStatus::failure(ENOMEM);
    return;
  }
  try {
    RepairRecord record;
    record.device = file.device;
    record.file = file.file;
    record.size = length;
    record.operation = operation;
    record.value = value;
    record.path = absolutePathOf(path);
    record.fingerprints = std::move(fingerprints);
    stored_ = StoredRecord(std::move(record));
    stem_ = recordStem(file.device, file.file);
    lasting_ = file.outlastsPowerCut ? StateFolder::Lasting::PowerCut : StateFolder::Lasting::Writer;
  } catch (const std::bad_alloc&) {
    // The exception may come after stored_ was filled, so it is emptied again.
    stored_ = StoredRecord();
    unavailable_ = IoStatus::failure(ENOMEM);
  } catch (const std::length_error&) {
    stored_ = StoredRecord();
    unavailable_ = IoStatus::failure(ENOMEM);
  }
}

void WriteRecord::store() {
  if (!wanted_) return;
  IoStatus stored = unavailable_;
  if (stored) stored = folder_.create(stem_, stored_.pieces(), lasting_, name_);
  if (!stored) {
    name_.clear();
    reportRecordUnavailable(console_, stored);
  }
}

void WriteRecord::remove() {
  if (name_.empty()) return;
  // Clearing name_ before the attempt makes stored() false even if removal fails; the copy serves
  // the call and the message.
  std::string name = name_;
  name_.clear();
  if (IoStatus removed = folder_.remove(name); !removed)
    reportRecordNotRemoved(console_, removed, folder_.pathOf(name));
}
