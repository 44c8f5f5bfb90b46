#include "conversion/repair_at_start.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "conversion/file_piece.h"
#include "conversion/repair_record.h"
#include "conversion/sector_fingerprint.h"

namespace {

// The file is read and put back in pieces of whole sectors.
static_assert(kFilePiece % kSectorSize == 0);

enum class Outcome { Repaired, Mismatch, Failed };

bool matches(const FileState& state, const RepairRecord& record) {
  return state.device == record.device && state.file == record.file && state.size == record.size;
}

/// A path that names nothing, or no regular file, names another file.
bool namesAnotherFile(IoStatus failure) {
  return failure.error() == ENOENT || failure.error() == ENOTDIR ||
         failure.error() == IoStatus::kNotRegularFile;
}

class FileRepair {
 public:
  /// With `hold`, the file is held against other runs from the first look
  /// until the repair is destroyed; without, the caller holds it.
  FileRepair(FileAccess& files, const RepairRecord& record, bool hold = true)
      : files_(files), record_(record), holding_(hold) {}

  Outcome run(IoStatus& failure);

 private:
  Outcome open(OpenedFile& update, IoStatus& failure);
  /// Judges every sector of the file; with `putBack`, writes the original
  /// over every converted one. Mismatch at the first that is neither.
  Outcome pass(BufferedStream& file, bool putBack, std::uint64_t& converted, IoStatus& failure);

  /// Written to the file: from a page on, as the conversion's block, so a
  /// file system that takes writes straight from it gets them on its sectors.
  struct PageAligned {
    void operator()(std::uint8_t* block) const {
      ::operator delete[](block, std::align_val_t{kPageSize});
    }
  };
  static constexpr std::size_t kPageSize = 4096;

  FileAccess& files_;
  const RepairRecord& record_;
  std::unique_ptr<std::uint8_t[], PageAligned> piece_;
  std::vector<std::uint8_t> scratch_;
  const bool holding_;
  std::shared_ptr<void> hold_;  ///< kept until the record is removed
};

/// Opens the file the record names for update, through a look that it is the
/// very file the record was made for.
Outcome FileRepair::open(OpenedFile& update, IoStatus& failure) {
  FileState state;
  if (IoStatus looked = files_.stateAtPath(record_.path, state); !looked) {
    failure = looked;
    return namesAnotherFile(looked) ? Outcome::Mismatch : Outcome::Failed;
  }
  if (!matches(state, record_)) return Outcome::Mismatch;
  OpenedFile reading = files_.openForReading(record_.path);
  if (!reading) {
    failure = reading.status;
    return namesAnotherFile(reading.status) ? Outcome::Mismatch : Outcome::Failed;
  }
  Outcome outcome = Outcome::Repaired;
  IoStatus held;
  if (IoStatus looked = files_.stateOf(*reading.file, state); !looked) {
    failure = looked;
    outcome = Outcome::Failed;
  } else if (!matches(state, record_)) {
    outcome = Outcome::Mismatch;
  } else if (holding_ &&
             (held = files_.holdAgainstOtherRuns(*reading.file, hold_)).error() ==
                 IoStatus::kHeldByAnotherRun) {
    // Another run has the file: the record waits for a start that finds it free.
    failure = held;
    outcome = Outcome::Failed;
  } else {
    update = files_.reopenForUpdate(*reading.file, record_.path);
    if (!update) {
      failure = update.status;
      outcome = Outcome::Failed;
    } else if (IoStatus again = files_.stateOf(*update.file, state); !again) {
      failure = again;
      outcome = Outcome::Failed;
    } else if (!matches(state, record_)) {
      outcome = Outcome::Mismatch;
    }
    if (outcome != Outcome::Repaired && update) files_.close(*update.file);
  }
  files_.close(*reading.file);
  return outcome;
}

Outcome FileRepair::pass(BufferedStream& file, bool putBack, std::uint64_t& converted,
                         IoStatus& failure) {
  const Operation operation = record_.operation;
  const std::int32_t value = record_.value;
  converted = 0;
  for (std::uint64_t start = 0; start < record_.size; start += kFilePiece) {
    auto size = static_cast<std::size_t>(std::min(kFilePiece, record_.size - start));
    std::size_t read = 0;
    if (IoStatus status = files_.readFullyAt(file, piece_.get(), size, start, read); !status) {
      failure = status;
      return Outcome::Failed;
    }
    if (read != size) return Outcome::Mismatch;  // shorter than it was
    bool changed = false;
    for (std::size_t at = 0; at < size; at += kSectorSize) {
      std::size_t sector = std::min(kSectorSize, size - at);
      std::uint32_t fingerprint =
          record_.fingerprints[static_cast<std::size_t>((start + at) / kSectorSize)];
      switch (judgeSector(piece_.get() + at, sector, fingerprint, operation, value,
                          scratch_.data())) {
        case SectorHolds::Original:
          break;
        case SectorHolds::Converted:
          ++converted;
          if (putBack) {
            std::memcpy(piece_.get() + at, scratch_.data(), sector);
            changed = true;
          }
          break;
        case SectorHolds::Neither:
          return Outcome::Mismatch;
      }
    }
    std::size_t written = 0;
    if (changed) {
      if (IoStatus status = files_.writeFullyAt(file, piece_.get(), size, start, written);
          !status) {
        failure = status;
        return Outcome::Failed;
      }
    }
  }
  return Outcome::Repaired;
}

Outcome FileRepair::run(IoStatus& failure) {
  try {
    piece_.reset(static_cast<std::uint8_t*>(
        ::operator new[](static_cast<std::size_t>(std::max<std::uint64_t>(
                             std::min(kFilePiece, record_.size), 1)),
                         std::align_val_t{kPageSize})));
    scratch_.resize(kSectorSize);
  } catch (const std::bad_alloc&) {
    failure = IoStatus::failure(ENOMEM);
    return Outcome::Failed;
  }
  OpenedFile update;
  Outcome outcome = open(update, failure);
  if (outcome != Outcome::Repaired) return outcome;
  BufferedStream& file = *update.file;
  // Nothing is written unless every sector is one or the other: a file
  // someone else has changed is theirs now.
  std::uint64_t converted = 0;
  outcome = pass(file, false, converted, failure);
  if (outcome == Outcome::Repaired && converted > 0) {
    outcome = pass(file, true, converted, failure);
    if (outcome == Outcome::Repaired) {
      if (IoStatus synced = files_.syncToDisk(file); !synced) {
        failure = synced;
        outcome = Outcome::Failed;
      }
    }
  }
  IoStatus closed = files_.close(file);
  if (outcome == Outcome::Repaired && !closed) {
    failure = closed;
    outcome = Outcome::Failed;
  }
  return outcome;
}

/// Takes the record `name`, acts on it, and removes it once its file is put
/// back; each outcome is one line. True when the record is gone by then.
/// Held elsewhere or gone meanwhile is no outcome, and leaves it as it is.
bool actOn(const std::string& name, FileAccess& files, StateFolder& state, Console console,
           bool holdFile, IoStatus& taken) {
  std::vector<std::uint8_t> content;
  taken = state.take(name, content);
  if (taken.error() == StateFolder::kHeldElsewhere || taken.error() == ENOENT) return false;
  if (!taken) {
    reportRecordUnreadable(console, taken, state.pathOf(name));
    return false;
  }
  std::optional<RepairRecord> record = decodeRecord(content);
  if (!record) {
    reportRecordDamaged(console, state.pathOf(name));
    state.release(name);
    return false;
  }
  IoStatus failure;
  // The repair holds the file until its record is removed.
  FileRepair repair(files, *record, holdFile);
  switch (repair.run(failure)) {
    case Outcome::Repaired:
      reportRepaired(console, record->path);
      if (IoStatus removed = state.remove(name); !removed) {
        reportRepairedRecordLeft(console, removed, state.pathOf(name));
        return false;
      }
      return true;
    case Outcome::Mismatch:
      reportRecordMismatch(console, state.pathOf(name));
      break;
    case Outcome::Failed:
      reportRepairFailed(console, failure, record->path);
      break;
  }
  state.release(name);
  return false;
}

}  // namespace

void repairInterruptedConversions(FileAccess& files, StateFolder& state, Console console) {
  std::vector<std::string> names;
  if (IoStatus listed = state.list(names); !listed) {
    reportRecordUnreadable(console, listed, state.pathOf(""));
    return;
  }
  if (state.passedOver() > 0) reportRecordsPassedOver(console, state.pathOf(""));
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    IoStatus taken;
    actOn(name, files, state, console, true, taken);
  }
}

namespace {

/// The names of the records in `state` that begin as records of `file` do.
std::vector<std::string> recordNamesOf(const FileState& file, StateFolder& state) {
  std::vector<std::string> names, own;
  // A folder that cannot be listed has already been reported at the start,
  // and no record of this run can go there either.
  if (!state.list(names)) return own;
  std::sort(names.begin(), names.end());
  const std::string stem = recordStem(file.device, file.file) + "-";
  for (const std::string& name : names)
    if (name.compare(0, stem.size(), stem) == 0) own.push_back(name);
  return own;
}

}  // namespace

bool recordsLeftOf(const FileState& file, StateFolder& state) {
  return !recordNamesOf(file, state).empty();
}

bool repairPendingRecordsOf(const FileState& file, FileAccess& files, StateFolder& state,
                            Console console) {
  for (const std::string& name : recordNamesOf(file, state)) {
    IoStatus taken;
    if (actOn(name, files, state, console, false, taken) || taken.error() == ENOENT) continue;
    // A record still held elsewhere belongs to a run that gives up the file
    // only after removing it; any other is left for the user to judge.
    reportRepairPending(console, state.pathOf(name));
    return false;
  }
  return true;
}
