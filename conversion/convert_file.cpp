#include "conversion/convert_file.h"

#include <cstdio>
#include <limits>

#include "conversion/byte_transform.h"
#include "conversion/console_report.h"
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

ConversionResult fail(int code) {
  reportFileFailure(code);
  return {code};
}

ConversionResult failRead(int code) {
  reportReadError();
  return fail(code);
}

ConversionResult failWrite() {
  reportWriteError();
  return fail(WriteOpenFailed);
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
ConversionResult writeBack(FileAccess& files, const std::string& path, const std::uint8_t* data,
                           std::uint64_t length) {
  std::unique_ptr<BufferedStream> file = files.openForUpdate(path);
  if (!file) return fail(WriteOpenFailed);
  if (!files.reserveSpace(*file, length)) return failWrite();

  std::FILE* stream = file->stream();
  bool written = true;
  ProgressMeter progress(progressTerminal(), "writing  ", length);
  for (std::uint64_t done = 0; written && done < length; done += kWritePiece) {
    std::uint64_t piece = length - done < kWritePiece ? length - done : kWritePiece;
    written = std::fwrite(data + done, 1, piece, stream) == piece;
    progress.update(done + piece);
  }
  written = written && std::fflush(stream) == 0 && files.cutToLength(*file, length) &&
            files.syncToDisk(*file);
  progress.finish();
  if (!written) {
    ConversionResult failed = failWrite();
    file->close();
    return failed;
  }
  if (!file->close()) return failWrite();
  return {};
}

}  // namespace

ConversionResult convertFile(const std::string& path, Operation operation, std::int32_t value,
                             FileAccess& files) {
  std::uint64_t measured = 0;
  {
    std::unique_ptr<BufferedStream> file = files.openForReading(path);
    if (!file) return fail(FirstOpenFailed);
    printText("data size calculate\n");
    ProgressMeter progress(progressTerminal(), "measuring", files.sizeHint(*file));
    bool measuredWhole = measure(*file, measured, progress);
    progress.finish();
    if (!measuredWhole || !file->close()) return failRead(FirstOpenFailed);
  }

  printText("temp data secure\n");
  DataBuffer buffer;
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  buffer.allocate(measured <= most - kSpareRoom ? measured + kSpareRoom : most);
  printText("data for temp data area\n");

  std::uint64_t loaded = 0;
  {
    std::unique_ptr<BufferedStream> file = files.openForReading(path);
    if (!file) return fail(SecondOpenFailed);
    printText("file reopen...OK\n");
    ProgressMeter progress(progressTerminal(), "loading  ", measured);
    LoadOutcome outcome = load(*file, buffer.data(), measured, loaded, progress);
    progress.finish();
    switch (outcome) {
      case LoadOutcome::ReadError:
        return failRead(SecondOpenFailed);
      case LoadOutcome::Changed:
        reportFileChanged();
        return fail(SecondOpenFailed);
      case LoadOutcome::Whole:
        break;
    }
    printText("file close\n");
    if (!file->close()) return failRead(SecondOpenFailed);
  }

  printText("data translation\n");
  transformBytes(buffer.data(), static_cast<std::size_t>(measured), operation, value);

  // Held from the announcement on: once "data write" is shown the file is
  // written whole, and an interrupt takes effect only after it is closed.
  InterruptHold hold;
  printText("data write\n");
  return writeBack(files, path, buffer.data(), loaded);
}
