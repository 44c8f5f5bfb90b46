#include "conversion/repair_at_start.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "conversion/repair_record.h"
#include "conversion/sector_fingerprint.h"

namespace {

/// The file is read and put back in pieces this large, each whole sectors.
constexpr std::uint64_t kPiece = std::uint64_t{8} << 20;
static_assert(kPiece % kSectorSize == 0);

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
  FileRepair(FileAccess& files, const RepairRecord& record) : files_(files), record_(record) {}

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
  if (IoStatus looked = files_.stateOf(*reading.file, state); !looked) {
    failure = looked;
    outcome = Outcome::Failed;
  } else if (!matches(state, record_)) {
    outcome = Outcome::Mismatch;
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
  for (std::uint64_t start = 0; start < record_.size; start += kPiece) {
    auto size = static_cast<std::size_t>(std::min(kPiece, record_.size - start));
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
                             std::min(kPiece, record_.size), 1)),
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

}  // namespace

void repairInterruptedConversions(FileAccess& files, StateFolder& state, Console console) {
  std::vector<std::string> names;
  if (IoStatus listed = state.list(names); !listed) {
    reportRecordUnreadable(console, listed, state.pathOf(""));
    return;
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::vector<std::uint8_t> content;
    IoStatus taken = state.take(name, content);
    // Held by a conversion under way, or removed by it meanwhile.
    if (taken.error() == StateFolder::kHeldElsewhere || taken.error() == ENOENT) continue;
    if (!taken) {
      reportRecordUnreadable(console, taken, state.pathOf(name));
      continue;
    }
    std::optional<RepairRecord> record = decodeRecord(content);
    if (!record) {
      reportRecordDamaged(console, state.pathOf(name));
      state.release(name);
      continue;
    }
    IoStatus failure;
    switch (FileRepair(files, *record).run(failure)) {
      case Outcome::Repaired:
        reportRepaired(console, record->path);
        if (IoStatus removed = state.remove(name); !removed)
          reportRepairedRecordLeft(console, removed, state.pathOf(name));
        break;
      case Outcome::Mismatch:
        reportRecordMismatch(console, state.pathOf(name));
        state.release(name);
        break;
      case Outcome::Failed:
        reportRepairFailed(console, failure, record->path);
        state.release(name);
        break;
    }
  }
}
