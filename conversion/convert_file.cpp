#include "conversion/convert_file.h"

#include <limits>

#include "conversion/byte_transform.h"
#include "conversion/data_buffer.h"
#include "conversion/early_block_heap.h"
#include "conversion/progress_meter.h"
#include "platform/interrupt_hold.h"

namespace {

/// Every read asks for this many bytes.
constexpr std::size_t kChunkSize = 100;

/// The write-back goes out in pieces this large, so its progress can show.
constexpr std::uint64_t kWritePiece = std::uint64_t{8} << 20;

/// Room beyond the measured size, so a read that starts inside the file's
/// measured length always ends inside the block, even if the file grew.
constexpr std::uint64_t kSpareRoom = 200;

/// The block a file of `size` bytes is loaded into: the size and the spare
/// room, or as much as can be asked for where the sum cannot be counted.
std::uint64_t blockSizeFor(std::uint64_t size) {
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  return size <= most - kSpareRoom ? size + kSpareRoom : most;
}

/// The operation that undoes `operation` with `value`.
std::int32_t inverseValue(Operation operation, std::int32_t value) {
  if (operation == Operation::Complement) return value;
  return static_cast<std::int32_t>((256 - (static_cast<std::uint32_t>(value) & 0xFFu)) & 0xFFu);
}

class Conversion {
 public:
  Conversion(FileAccess& files, Console console, const std::string& path, HeapInterface& memory)
      : files_(files), console_(console), path_(path), heap_(memory) {}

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
  ConversionResult failRead(FailureCode code, IoStatus failure) {
    reportReadError(console_, failure);
    return fail(code);
  }
  ConversionResult failWrite(IoStatus failure) {
    reportWriteError(console_, failure);
    return fail(WriteBackFailed);
  }

  ConversionResult measure(std::uint64_t& measured);
  ConversionResult takeBlock(DataBuffer& buffer, std::uint64_t measured);
  ConversionResult load(std::uint8_t* block, std::uint64_t measured, std::uint64_t& loaded,
                        OpenedFile& update);
  ConversionResult writeBack(BufferedStream& file, std::uint8_t* data, std::uint64_t length,
                             Operation operation, std::int32_t value);
  IoStatus writeAll(BufferedStream& file, std::uint8_t* data, std::uint64_t length,
                    Operation operation, std::int32_t value, std::uint64_t& written);
  IoStatus restore(BufferedStream& file, std::uint8_t* data, std::uint64_t written,
                   Operation operation, std::int32_t value, std::uint64_t& convertedEnd);

  FileAccess& files_;
  Console console_;
  const std::string& path_;
  // The block the loading pass needs is taken and cleared while the file is
  // measured, at the size the file system reports; it serves only if the
  // measuring pass finds that size.
  EarlyBlockHeap heap_;
  FileState first_;  ///< the file as the first open found it
};

/// Counts the file's bytes by reading it through. False on a read error.
bool readThrough(BufferedStream& stream, std::uint64_t& size, ProgressMeter& progress) {
  unsigned char scratch[kChunkSize];
  std::uint32_t untilUpdate = ProgressMeter::kStepsPerUpdate;
  while (!stream.atEnd()) {
    std::size_t count = stream.read(scratch, kChunkSize);
    if (stream.failed()) return false;
    size += count;
    if (--untilUpdate == 0) {
      untilUpdate = ProgressMeter::kStepsPerUpdate;
      progress.update(size);
    }
  }
  return true;
}

enum class LoadOutcome { Whole, ReadError, Changed };

/// Reads the file into `block` until `measured` bytes are in, then makes sure
/// nothing follows them.
LoadOutcome readInto(BufferedStream& stream, std::uint8_t* block, std::uint64_t measured,
                     std::uint64_t& loaded, ProgressMeter& progress) {
  std::uint32_t untilUpdate = ProgressMeter::kStepsPerUpdate;
  while (loaded < measured) {
    std::size_t count = stream.read(block + loaded, kChunkSize);
    if (stream.failed()) return LoadOutcome::ReadError;
    if (count == 0) break;
    loaded += count;
    if (--untilUpdate == 0) {
      untilUpdate = ProgressMeter::kStepsPerUpdate;
      progress.update(loaded);
    }
  }
  if (loaded != measured) return LoadOutcome::Changed;
  unsigned char beyond;
  if (stream.read(&beyond, 1) != 0) return LoadOutcome::Changed;
  return stream.failed() ? LoadOutcome::ReadError : LoadOutcome::Whole;
}

ConversionResult Conversion::run(Operation operation, std::int32_t value) {
  std::uint64_t measured = 0;
  if (ConversionResult measuring = measure(measured); !measuring) return measuring;

  printText(console_, "temp data secure\n");
  DataBuffer buffer(heap_);
  if (ConversionResult taking = takeBlock(buffer, measured); !taking) return taking;
  printText(console_, "data for temp data area\n");

  std::uint64_t loaded = 0;
  OpenedFile update;
  if (ConversionResult loading = load(buffer.data(), measured, loaded, update); !loading)
    return loading;

  // Announces the conversion, which happens on the way out: each piece is
  // converted just before it is written (writeAll), not in a pass of its own.
  printText(console_, "data translation\n");

  // Held from the announcement on: once "data write" is shown the file is
  // written whole (or put back as it was), and a signal takes effect only
  // after it is closed.
  InterruptHold hold;
  printText(console_, "data write\n");
  if (!update) return failOpen(WriteBackFailed, update.status);
  return writeBack(*update.file, buffer.data(), loaded, operation, value);
}

/// Opens the file, notes which file it is and how it looks, and counts its
/// bytes by reading it through.
ConversionResult Conversion::measure(std::uint64_t& measured) {
  OpenedFile opened = files_.openForReading(path_);
  if (!opened) return failOpen(MeasuringFailed, opened.status);
  BufferedStream& file = *opened.file;
  // Which file this is, and how it looks, before a byte of it is read.
  if (IoStatus looked = files_.stateOf(file, first_); !looked)
    return failOpen(MeasuringFailed, looked);
  printText(console_, "data size calculate\n");
  heap_.prepare(blockSizeFor(first_.size));
  ProgressMeter progress(progressTerminal(), "measuring", first_.size);
  bool whole = readThrough(file, measured, progress);
  progress.finish();
  if (!whole) return failRead(MeasuringFailed, file.readStatus());
  if (IoStatus closed = files_.close(file); !closed) return failRead(MeasuringFailed, closed);
  return {};
}

/// Takes the block the file is loaded into; without it nothing more happens.
ConversionResult Conversion::takeBlock(DataBuffer& buffer, std::uint64_t measured) {
  if (buffer.allocate(blockSizeFor(measured))) return {};
  reportMemoryUnavailable(console_);
  return {NoMemory};
}

/// Opens the file again, makes sure it is the one measured, and reads it
/// into `block`. Before the reading stream is closed, the file it read is
/// opened for the write-back (`update`; its refusal is reported once "data
/// write" is shown), so the write goes to that very file.
ConversionResult Conversion::load(std::uint8_t* block, std::uint64_t measured,
                                  std::uint64_t& loaded, OpenedFile& update) {
  OpenedFile opened = files_.openForReading(path_);
  if (!opened) return failOpen(LoadingFailed, opened.status);
  BufferedStream& file = *opened.file;
  FileState now;
  if (IoStatus looked = files_.stateOf(file, now); !looked) return failOpen(LoadingFailed, looked);
  if (!now.sameFileAs(first_)) {
    reportFileReplaced(console_);
    return fail(LoadingFailed);
  }
  printText(console_, "file reopen...OK\n");
  ProgressMeter progress(progressTerminal(), "loading  ", measured);
  LoadOutcome outcome = readInto(file, block, measured, loaded, progress);
  progress.finish();
  // What was read is the file only if nobody touched it since the first look.
  if (outcome == LoadOutcome::Whole) {
    if (IoStatus looked = files_.stateOf(file, now); !looked)
      return failRead(LoadingFailed, looked);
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
  update = files_.reopenForUpdate(file, path_);
  if (IoStatus closed = files_.close(file); !closed) return failRead(LoadingFailed, closed);
  return {};
}

/// Overwrites the file with `length` bytes from `data` and leaves it exactly
/// that long, on the disk. Checks first, through the descriptor it writes
/// with, that it is the file that was loaded and that nobody changed it.
ConversionResult Conversion::writeBack(BufferedStream& file, std::uint8_t* data,
                                       std::uint64_t length, Operation operation,
                                       std::int32_t value) {
  FileState now;
  if (IoStatus looked = files_.stateOf(file, now); !looked)
    return failOpen(WriteBackFailed, looked);
  // The path the user chose must still name the file that is written.
  FileState named;
  if (IoStatus looked = files_.stateAtPath(path_, named); !looked)
    return failOpen(WriteBackFailed, looked);
  if (!now.sameFileAs(first_) || !named.sameFileAs(first_)) {
    reportFileReplaced(console_);
    return fail(WriteBackFailed);
  }
  // A file deleted meanwhile has changed as much as a file can.
  if (!now.unchangedSince(first_) || now.links == 0) {
    reportFileChanged(console_, ChangeSeen::AfterLoading);
    return fail(WriteBackFailed);
  }
  if (length > files_.fileSizeLimit()) return failWrite(IoStatus::failure(EFBIG));
  IoStatus reserved = files_.reserveSpace(file, length);
  if (reserved.error() == EOPNOTSUPP) {
    // Without reserved room a sparse file could run out of space halfway.
    if (now.stored < now.size) {
      reportSparseFileUnreserved(console_);
      return fail(WriteBackFailed);
    }
  } else if (!reserved) {
    return failWrite(reserved);
  }

  std::uint64_t written = 0;
  IoStatus status = writeAll(file, data, length, operation, value, written);
  if (!status) {
    reportWriteError(console_, status);
    if (written > 0) {
      std::uint64_t convertedEnd = written;
      IoStatus restored = restore(file, data, written, operation, value, convertedEnd);
      if (restored)
        reportFileRestored(console_);
      else
        reportRestoreFailed(console_, restored, convertedEnd);
    }
    files_.close(file);
    return fail(WriteBackFailed);
  }

  status = files_.cutToLength(file, length);
  if (status) status = files_.syncToDisk(file);
  if (status) status = files_.close(file);
  if (!status) {
    // The converted bytes are all in the file; only their storage is in doubt.
    reportWriteError(console_, status);
    reportStorageUnconfirmed(console_);
    return fail(WriteBackFailed);
  }
  return {};
}

/// Converts `length` bytes of `data` and writes them from the start of the
/// file, in pieces, each converted just before it goes out, until all are out
/// or one fails; `written` counts those the file took. The data written is
/// always converted, so a restore finds the written part as it went out.
IoStatus Conversion::writeAll(BufferedStream& file, std::uint8_t* data, std::uint64_t length,
                              Operation operation, std::int32_t value, std::uint64_t& written) {
  ProgressMeter progress(progressTerminal(), "writing  ", length);
  std::uint64_t converted = 0;
  while (written < length) {
    std::uint64_t left = length - written;
    auto piece = static_cast<std::size_t>(left < kWritePiece ? left : kWritePiece);
    // A piece the file took only in part is converted already.
    if (written + piece > converted) {
      transformBytes(data + converted, static_cast<std::size_t>(written + piece - converted),
                     operation, value);
      converted = written + piece;
    }
    std::size_t took = 0;
    IoStatus status = files_.writeFullyAt(file, data + written, piece, written, took);
    written += took;
    if (!status) return status;
    progress.update(written);
  }
  return {};
}

/// Writes the original bytes back over the first `written` bytes of the
/// file, from the end toward the start, so that at any failure the
/// converted bytes that remain all lie before `convertedEnd`.
IoStatus Conversion::restore(BufferedStream& file, std::uint8_t* data, std::uint64_t written,
                             Operation operation, std::int32_t value,
                             std::uint64_t& convertedEnd) {
  const std::int32_t inverse = inverseValue(operation, value);
  convertedEnd = written;
  while (convertedEnd > 0) {
    std::uint64_t start = convertedEnd > kWritePiece ? convertedEnd - kWritePiece : 0;
    auto piece = static_cast<std::size_t>(convertedEnd - start);
    transformBytes(data + start, piece, operation, inverse);
    std::size_t took = 0;
    if (IoStatus status = files_.writeFullyAt(file, data + start, piece, start, took); !status)
      return status;
    convertedEnd = start;
  }
  // Put back is only certain once it is on the disk.
  IoStatus synced = files_.syncToDisk(file);
  if (!synced) convertedEnd = written;
  return synced;
}

}  // namespace

ConversionResult convertFile(const std::string& path, Operation operation, std::int32_t value,
                             FileAccess& files, Console console, HeapInterface& memory) {
  return Conversion(files, console, path, memory).run(operation, value);
}
