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

IoStatus statusOf(const IoStatus& status) { return status; }
IoStatus statusOf(const OpenedFile& opened) { return opened.status; }

/// Makes `call` again for as long as a signal cuts it short.
template <typename Call>
auto retryInterrupted(Call call) {
  for (;;) {
    auto result = call();
    if (!statusOf(result).interrupted()) return result;
  }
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
  ConversionResult failOpen(FailureCode code, IoStatus why) {
    reportOpenError(console_, why);
    return fail(code);
  }
  ConversionResult failRead(FailureCode code, IoStatus why) {
    reportReadError(console_, why);
    return fail(code);
  }
  ConversionResult failWrite(IoStatus why) {
    reportWriteError(console_, why);
    return fail(WriteOpenFailed);
  }

  OpenedFile openForReading() {
    return retryInterrupted([&] { return files_.openForReading(path_); });
  }
  IoStatus stateOf(BufferedStream& file, FileState& state) {
    return retryInterrupted([&] { return files_.stateOf(file, state); });
  }
  IoStatus close(BufferedStream& file) {
    IoStatus closed = files_.close(file);
    return closed.interrupted() ? IoStatus() : closed;
  }

  ConversionResult writeBack(BufferedStream& file, std::uint8_t* data, std::uint64_t length,
                             Operation operation, std::int32_t value);
  IoStatus writeAll(BufferedStream& file, std::uint8_t* data, std::uint64_t length,
                    Operation operation, std::int32_t value,
                    std::uint64_t& written);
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
bool measure(BufferedStream& stream, std::uint64_t& size, ProgressMeter& progress) {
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
LoadOutcome load(BufferedStream& stream, std::uint8_t* block, std::uint64_t measured,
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
  {
    OpenedFile opened = openForReading();
    if (!opened) return failOpen(FirstOpenFailed, opened.status);
    BufferedStream& file = *opened.file;
    // Which file this is, and how it looks, before a byte of it is read.
    if (IoStatus looked = stateOf(file, first_); !looked) return failOpen(FirstOpenFailed, looked);
    printText(console_, "data size calculate\n");
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    if (first_.size <= most - kSpareRoom) heap_.prepare(first_.size + kSpareRoom);
    ProgressMeter progress(progressTerminal(), "measuring", first_.size);
    bool measuredWhole = measure(file, measured, progress);
    progress.finish();
    if (!measuredWhole) return failRead(FirstOpenFailed, file.readStatus());
    if (IoStatus closed = close(file); !closed) return failRead(FirstOpenFailed, closed);
  }

  printText(console_, "temp data secure\n");
  DataBuffer buffer(heap_);
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  buffer.allocate(measured <= most - kSpareRoom ? measured + kSpareRoom : most);
  printText(console_, "data for temp data area\n");

  std::uint64_t loaded = 0;
  {
    OpenedFile opened = openForReading();
    if (!opened) return failOpen(SecondOpenFailed, opened.status);
    BufferedStream& file = *opened.file;
    FileState now;
    if (IoStatus looked = stateOf(file, now); !looked) return failOpen(SecondOpenFailed, looked);
    if (!now.sameFileAs(first_)) {
      reportFileReplaced(console_);
      return fail(SecondOpenFailed);
    }
    printText(console_, "file reopen...OK\n");
    ProgressMeter progress(progressTerminal(), "loading  ", measured);
    LoadOutcome outcome = load(file, buffer.data(), measured, loaded, progress);
    progress.finish();
    // What was read is the file only if nobody touched it since the first look.
    if (outcome == LoadOutcome::Whole) {
      if (IoStatus looked = stateOf(file, now); !looked) return failRead(SecondOpenFailed, looked);
      if (!now.unchangedSince(first_)) outcome = LoadOutcome::Changed;
    }
    switch (outcome) {
      case LoadOutcome::ReadError:
        return failRead(SecondOpenFailed, file.readStatus());
      case LoadOutcome::Changed:
        reportFileChanged(console_, ChangeSeen::WhileLoading);
        return fail(SecondOpenFailed);
      case LoadOutcome::Whole:
        break;
    }
    printText(console_, "file close\n");
    if (IoStatus closed = close(file); !closed) return failRead(SecondOpenFailed, closed);
  }

  // The bytes are converted piece by piece on their way out (writeAll), not
  // in a pass of their own.
  printText(console_, "data translation\n");

  // Held from the announcement on: once "data write" is shown the file is
  // written whole (or put back as it was), and a signal takes effect only
  // after it is closed.
  InterruptHold hold;
  printText(console_, "data write\n");
  OpenedFile opened = retryInterrupted([&] { return files_.openForUpdate(path_); });
  if (!opened) return failOpen(WriteOpenFailed, opened.status);
  return writeBack(*opened.file, buffer.data(), loaded, operation, value);
}

/// Overwrites the file with `length` bytes from `data` and leaves it exactly
/// that long, on the disk. Checks first, through the descriptor it writes
/// with, that it is the file that was loaded and that nobody changed it.
ConversionResult Conversion::writeBack(BufferedStream& file, std::uint8_t* data,
                                       std::uint64_t length, Operation operation,
                                       std::int32_t value) {
  FileState now;
  if (IoStatus looked = stateOf(file, now); !looked) return failOpen(WriteOpenFailed, looked);
  if (!now.sameFileAs(first_)) {
    reportFileReplaced(console_);
    return fail(WriteOpenFailed);
  }
  if (!now.unchangedSince(first_)) {
    reportFileChanged(console_, ChangeSeen::AfterLoading);
    return fail(WriteOpenFailed);
  }
  if (length > files_.fileSizeLimit()) return failWrite(IoStatus::failure(EFBIG));
  IoStatus reserved = retryInterrupted([&] { return files_.reserveSpace(file, length); });
  if (reserved.error() == EOPNOTSUPP) {
    // Without reserved room a sparse file could run out of space halfway.
    if (now.stored < now.size) {
      reportSparseFileUnreserved(console_);
      return fail(WriteOpenFailed);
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
    close(file);
    return fail(WriteOpenFailed);
  }

  status = retryInterrupted([&] { return files_.cutToLength(file, length); });
  if (status) status = retryInterrupted([&] { return files_.syncToDisk(file); });
  if (status) status = close(file);
  if (!status) {
    // The converted bytes are all in the file; only their storage is in doubt.
    reportWriteError(console_, status);
    reportStorageUnconfirmed(console_);
    return fail(WriteOpenFailed);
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
    IoStatus status = files_.writeAt(file, data + written, piece, written, took);
    written += took;
    if (status.interrupted()) continue;
    if (!status) return status;
    // A write that takes nothing would never end; the disk has no room.
    if (took == 0) return IoStatus::failure(ENOSPC);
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
    std::uint64_t done = 0;
    for (;;) {
      std::size_t took = 0;
      IoStatus status = files_.writeAt(file, data + start + done, piece - done, start + done, took);
      done += took;
      if (done == piece) break;
      if (status.interrupted()) continue;
      if (!status) return status;
      if (took == 0) return IoStatus::failure(ENOSPC);
    }
    convertedEnd = start;
  }
  // Put back is only certain once it is on the disk.
  IoStatus synced = retryInterrupted([&] { return files_.syncToDisk(file); });
  if (!synced) convertedEnd = written;
  return synced;
}

}  // namespace

ConversionResult convertFile(const std::string& path, Operation operation, std::int32_t value,
                             FileAccess& files, Console console, HeapInterface& memory) {
  return Conversion(files, console, path, memory).run(operation, value);
}
