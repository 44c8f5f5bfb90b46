#include "conversion/convert_file.h"

#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "conversion/data_buffer.h"
#include "conversion/early_block_heap.h"
#include "conversion/loading_fingerprints.h"
#include "conversion/progress_meter.h"
#include "conversion/repair_at_start.h"
#include "conversion/write_back.h"
#include "conversion/write_record.h"

namespace {

/// Every read asks for this many bytes.
constexpr std::size_t kChunkSize = 100;

/// Room beyond the measured size, two requests' worth, so a read that starts
/// inside the file's measured length always ends inside the block, even if
/// the file grew.
constexpr std::uint64_t kSpareRoom = 2 * kChunkSize;

/// The block a file of `size` bytes is loaded into: the size and the spare
/// room, or as much as can be asked for where the sum cannot be counted.
std::uint64_t blockSizeFor(std::uint64_t size) {
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  return size <= most - kSpareRoom ? size + kSpareRoom : most;
}

/// What a phase hands on to the next, or the failure it has reported.
template <typename Made>
class Phase {
 public:
  Phase(Made made) : made_(std::move(made)) {}
  Phase(ConversionResult failure) : failure_(failure) {}

  explicit operator bool() const { return made_.has_value(); }
  Made& operator*() { return *made_; }
  Made* operator->() { return &*made_; }
  ConversionResult failure() const { return failure_; }

 private:
  std::optional<Made> made_;
  ConversionResult failure_;
};

/// The measuring pass's count of the file's bytes.
struct Measured {
  std::uint64_t size = 0;
};

class Conversion {
 public:
  Conversion(FileAccess& files, Console console, const std::string& path, HeapInterface& memory,
             StateFolder& state)
      : files_(files),
        console_(console),
        path_(path),
        heap_(memory),
        state_(state),
        record_(state, console) {}

  ConversionResult run(Operation operation, std::int32_t value);

 private:
  ConversionResult fail(FailureCode code) {
    reportFileFailure(console_, code);
    return {code};
  }
  ConversionResult failOpen(FailureCode code, IoStatus failure) {
    reportOpenError(console_, failure);
    return fail(code);
  }
  ConversionResult failLook(FailureCode code, IoStatus failure) {
    reportLookError(console_, failure);
    return fail(code);
  }
  ConversionResult failRead(FailureCode code, IoStatus failure) {
    reportReadError(console_, failure);
    return fail(code);
  }

  Phase<Measured> measure();
  Phase<OpenedFile> settleRecordsLeft(OpenedFile opened);
  Phase<ReadBackRoom> takeBlock(DataBuffer& buffer, Measured measured);
  Phase<Loaded> load(const DataBuffer& buffer, Measured measured,
                     LoadingFingerprints& fingerprints);

  FileAccess& files_;
  Console console_;
  const std::string& path_;
  // The block the loading pass needs is taken and cleared while the file is
  // measured, at the size the file system reports; it serves only if the
  // measuring pass finds that size.
  EarlyBlockHeap heap_;
  FileState first_;  ///< the file as the first open found it
  StateFolder& state_;
  // One run per file: held from before the measuring pass until the record
  // is removed (it is let go after the record, declared before it).
  std::shared_ptr<void> hold_;
  WriteRecord record_;
};

/// Counts the file's bytes by reading it through; nothing on a read error.
std::optional<std::uint64_t> readThrough(BufferedStream& stream, ProgressMeter& progress) {
  std::uint64_t size = 0;
  std::uint32_t untilUpdate = ProgressMeter::kStepsPerUpdate;
  while (!stream.atEnd()) {
    // Only counted: nothing reads the bytes.
    std::size_t count = stream.skip(kChunkSize);
    if (stream.failed()) return std::nullopt;
    size += count;
    if (--untilUpdate == 0) {
      untilUpdate = ProgressMeter::kStepsPerUpdate;
      progress.update(size);
    }
  }
  return size;
}

enum class LoadOutcome { Whole, ReadError, Changed };

/// Reads the file into `block` (which ends at `blockEnd`) until `measured`
/// bytes are in, then makes sure nothing follows them. What is in is handed
/// to `fingerprints` as it comes. The stream reads straight into the block.
LoadOutcome readInto(BufferedStream& stream, std::uint8_t* block, std::uint8_t* blockEnd,
                     std::uint64_t measured, ProgressMeter& progress,
                     LoadingFingerprints& fingerprints) {
  std::uint64_t loaded = 0;
  std::uint32_t untilUpdate = ProgressMeter::kStepsPerUpdate;
  while (loaded < measured) {
    std::size_t count = stream.readInPlace(block + loaded, kChunkSize, blockEnd);
    if (stream.failed()) return LoadOutcome::ReadError;
    if (count == 0) break;
    loaded += count;
    if (--untilUpdate == 0) {
      untilUpdate = ProgressMeter::kStepsPerUpdate;
      progress.update(loaded);
      fingerprints.loadedUpTo(loaded);
    }
  }
  if (loaded != measured) return LoadOutcome::Changed;
  // A byte past the measured ones lands in the spare room.
  if (stream.readInPlace(block + loaded, 1, blockEnd) != 0) return LoadOutcome::Changed;
  return stream.failed() ? LoadOutcome::ReadError : LoadOutcome::Whole;
}

ConversionResult Conversion::run(Operation operation, std::int32_t value) {
  Phase<Measured> measured = measure();
  if (!measured) return measured.failure();

  printText(console_, "temp data secure\n");
  DataBuffer buffer(heap_);
  Phase<ReadBackRoom> room = takeBlock(buffer, *measured);
  if (!room) return room.failure();
  printText(console_, "data for temp data area\n");

  // The repair record's fingerprints are taken behind the loading.
  LoadingFingerprints fingerprints;
  const bool fingerprinting = fingerprints.begin(buffer.data(), measured->size);
  Phase<Loaded> loaded = load(buffer, *measured, fingerprints);
  if (!loaded) return loaded.failure();
  record_.prepare(first_, path_,
                  fingerprinting ? fingerprints.finish(loaded->length)
                                 : std::vector<std::uint32_t>{},
                  loaded->length, operation, value);

  // Announces the conversion, which happens on the way out: each piece is
  // converted just before it is written, not in a pass of its own.
  printText(console_, "data translation\n");
  return writeBack(*loaded, operation, value, std::move(*room), files_, console_, record_);
}

/// Opens the file, notes which file it is and how it looks, and counts its
/// bytes by reading it through.
Phase<Measured> Conversion::measure() {
  OpenedFile opened = files_.openForReading(path_);
  if (!opened) return failOpen(MeasuringFailed, opened.status);
  // Which file this is, and how it looks, before a byte of it is read.
  if (IoStatus looked = files_.stateOf(*opened.file, first_); !looked)
    return failLook(MeasuringFailed, looked);
  // Nothing is read before the file is this run's alone: a second run would
  // take the first one's converted pieces for a change, and undo them.
  if (IoStatus held = files_.holdAgainstOtherRuns(*opened.file, hold_); !held) {
    if (held.error() == IoStatus::kHeldByAnotherRun) return failOpen(MeasuringFailed, held);
    reportUnheld(console_, held);
  }
  Phase<OpenedFile> settled = settleRecordsLeft(std::move(opened));
  if (!settled) return settled.failure();
  BufferedStream& file = *settled->file;
  printText(console_, "data size calculate\n");
  heap_.prepare(blockSizeFor(first_.size));
  ProgressMeter progress(console_.progress, "measuring", first_.size);
  std::optional<std::uint64_t> size = readThrough(file, progress);
  progress.finish();
  if (!size) return failRead(MeasuringFailed, file.readStatus());
  if (IoStatus closed = files_.close(file); !closed) return failRead(MeasuringFailed, closed);
  return Measured{*size};
}

/// A record left of an earlier conversion of the file would undo this one
/// at a later start: it is acted on first, or the file is left alone. The
/// repair writes the file, which the reading stream's share mode refuses on
/// Windows, so the stream is closed meanwhile (the hold outlasts it) and the
/// file opened again after, through a look that it is the same file. Hands
/// on the stream the measuring pass reads.
Phase<OpenedFile> Conversion::settleRecordsLeft(OpenedFile opened) {
  if (!recordsLeftOf(first_, state_)) return opened;
  if (IoStatus closed = files_.close(*opened.file); !closed)
    return failRead(MeasuringFailed, closed);
  if (!repairPendingRecordsOf(first_, files_, state_, console_)) return fail(MeasuringFailed);
  opened = files_.openForReading(path_);
  if (!opened) return failOpen(MeasuringFailed, opened.status);
  FileState now;
  if (IoStatus looked = files_.stateOf(*opened.file, now); !looked)
    return failLook(MeasuringFailed, looked);
  if (!now.sameFileAs(first_)) {
    reportFileReplaced(console_);
    return fail(MeasuringFailed);
  }
  // How the file looks after its repair is what the passes see.
  first_ = now;
  return opened;
}

/// Takes the block the file is loaded into; without it nothing more happens.
/// With it, the room the write-back reads the file back into, a step at a
/// time, so that it needs no memory once its first byte is out.
Phase<ReadBackRoom> Conversion::takeBlock(DataBuffer& buffer, Measured measured) {
  if (buffer.allocate(blockSizeFor(measured.size))) {
    if (ReadBackRoom room = ReadBackRoom::takeFor(measured.size)) return room;
  }
  reportMemoryUnavailable(console_);
  return ConversionResult{NoMemory};
}

/// Opens the file again, makes sure it is the one measured, and reads it
/// into the block of `buffer`. Before the reading stream is closed, the file
/// it read is opened for the write-back (its refusal is reported once "data
/// write" is shown), so the write goes to that very file.
Phase<Loaded> Conversion::load(const DataBuffer& buffer, Measured measured,
                               LoadingFingerprints& fingerprints) {
  OpenedFile opened = files_.openForReading(path_);
  if (!opened) return failOpen(LoadingFailed, opened.status);
  BufferedStream& file = *opened.file;
  FileState now;
  if (IoStatus looked = files_.stateOf(file, now); !looked) return failLook(LoadingFailed, looked);
  if (!now.sameFileAs(first_)) {
    reportFileReplaced(console_);
    return fail(LoadingFailed);
  }
  printText(console_, "file reopen...OK\n");
  ProgressMeter progress(console_.progress, "loading  ", measured.size);
  LoadOutcome outcome = readInto(file, buffer.data(), buffer.data() + buffer.size(),
                                 measured.size, progress, fingerprints);
  progress.finish();
  // What was read is the file only if nobody touched it since the first look.
  if (outcome == LoadOutcome::Whole) {
    if (IoStatus looked = files_.stateOf(file, now); !looked)
      return failLook(LoadingFailed, looked);
    if (!now.unchangedSince(first_)) outcome = LoadOutcome::Changed;
  }
  switch (outcome) {
    case LoadOutcome::ReadError:
      return failRead(LoadingFailed, file.readStatus());
    case LoadOutcome::Changed:
      reportFileChanged(console_, ChangeSeen::WhileLoading);
      return fail(LoadingFailed);
    case LoadOutcome::Whole:
      break;
  }
  printText(console_, "file close\n");
  Loaded loaded{path_, first_, files_.reopenForUpdate(file, path_), buffer.data(), measured.size};
  if (IoStatus closed = files_.close(file); !closed) return failRead(LoadingFailed, closed);
  return loaded;
}

}  // namespace

ConversionResult convertFile(const std::string& path, Operation operation, std::int32_t value,
                             FileAccess& files, Console console, HeapInterface& memory,
                             StateFolder& state) {
  return Conversion(files, console, path, memory, state).run(operation, value);
}
