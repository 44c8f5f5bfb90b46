#include "conversion/convert_file.h"

#include <limits>

#include "conversion/byte_transform.h"
#include "conversion/data_buffer.h"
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

ConversionResult fail(Console console, FailureCode code) {
  reportFileFailure(console, code);
  return {code};
}

ConversionResult failRead(Console console, FailureCode code, IoStatus why) {
  reportReadError(console, why);
  return fail(console, code);
}

ConversionResult failWrite(Console console, IoStatus why) {
  reportWriteError(console, why);
  return fail(console, WriteOpenFailed);
}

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

/// Overwrites the file with `length` bytes from `data` and leaves it exactly
/// that long, on the disk.
ConversionResult writeBack(FileAccess& files, Console console, const std::string& path,
                           const std::uint8_t* data, std::uint64_t length) {
  OpenedFile opened = files.openForUpdate(path);
  if (!opened) return fail(console, WriteOpenFailed);
  BufferedStream& file = *opened.file;
  IoStatus status = files.reserveSpace(file, length);
  if (!status) return failWrite(console, status);
  ProgressMeter progress(progressTerminal(), "writing  ", length);
  for (std::uint64_t done = 0; status && done < length; done += kWritePiece) {
    std::uint64_t piece = length - done < kWritePiece ? length - done : kWritePiece;
    status = file.write(data + done, static_cast<std::size_t>(piece));
    progress.update(done + piece);
  }
  if (status) status = file.flush();
  if (status) status = files.cutToLength(file, length);
  if (status) status = files.syncToDisk(file);
  progress.finish();
  if (status) status = file.close();
  // A failed step leaves the stream to its destructor; the report is about
  // that step, whatever the close says.
  if (!status) return failWrite(console, status);
  return {};
}

}  // namespace

ConversionResult convertFile(const std::string& path, Operation operation, std::int32_t value,
                             FileAccess& files, Console console) {
  std::uint64_t measured = 0;
  {
    OpenedFile opened = files.openForReading(path);
    if (!opened) return fail(console, FirstOpenFailed);
    BufferedStream& file = *opened.file;
    printText(console, "data size calculate\n");
    ProgressMeter progress(progressTerminal(), "measuring", files.sizeHint(file));
    bool measuredWhole = measure(file, measured, progress);
    progress.finish();
    if (!measuredWhole) return failRead(console, FirstOpenFailed, file.readStatus());
    if (IoStatus closed = file.close(); !closed) return failRead(console, FirstOpenFailed, closed);
  }

  printText(console, "temp data secure\n");
  DataBuffer buffer;
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  buffer.allocate(measured <= most - kSpareRoom ? measured + kSpareRoom : most);
  printText(console, "data for temp data area\n");

  std::uint64_t loaded = 0;
  {
    OpenedFile opened = files.openForReading(path);
    if (!opened) return fail(console, SecondOpenFailed);
    BufferedStream& file = *opened.file;
    printText(console, "file reopen...OK\n");
    ProgressMeter progress(progressTerminal(), "loading  ", measured);
    LoadOutcome outcome = load(file, buffer.data(), measured, loaded, progress);
    progress.finish();
    switch (outcome) {
      case LoadOutcome::ReadError:
        return failRead(console, SecondOpenFailed, file.readStatus());
      case LoadOutcome::Changed:
        reportFileChanged(console);
        return fail(console, SecondOpenFailed);
      case LoadOutcome::Whole:
        break;
    }
    printText(console, "file close\n");
    if (IoStatus closed = file.close(); !closed) return failRead(console, SecondOpenFailed, closed);
  }

  printText(console, "data translation\n");
  transformBytes(buffer.data(), static_cast<std::size_t>(measured), operation, value);

  // Held from the announcement on: once "data write" is shown the file is
  // written whole, and an interrupt takes effect only after it is closed.
  InterruptHold hold;
  printText(console, "data write\n");
  return writeBack(files, console, path, buffer.data(), loaded);
}
