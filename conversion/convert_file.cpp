#include "conversion/convert_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>

#include "conversion/byte_transform.h"
#include "conversion/data_buffer.h"
#include "conversion/early_block_heap.h"
#include "conversion/loading_fingerprints.h"
#include "conversion/progress_meter.h"
#include "conversion/repair_at_start.h"
#include "conversion/write_record.h"
#include "platform/interrupt_hold.h"
#include "platform/worker_threads.h"

namespace {

/// Every read asks for this many bytes.
constexpr std::size_t kChunkSize = 100;

/// The write-back goes out in pieces this large, so its progress can show.
constexpr std::uint64_t kWritePiece = std::uint64_t{8} << 20;

/// Each piece is read back and compared in steps this large, which stay in
/// the processor's cache from the read to the comparison: a whole piece read
/// at once is copied from memory to memory, at a third of the speed.
constexpr std::size_t kCompareStep = 256 * 1024;

/// Room beyond the measured size, so a read that starts inside the file's
/// measured length always ends inside the block, even if the file grew.
constexpr std::uint64_t kSpareRoom = 200;

/// The block a file of `size` bytes is loaded into: the size and the spare
/// room, or as much as can be asked for where the sum cannot be counted.
std::uint64_t blockSizeFor(std::uint64_t size) {
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  return size <= most - kSpareRoom ? size + kSpareRoom : most;
}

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
  ConversionResult failRead(FailureCode code, IoStatus failure) {
    reportReadError(console_, failure);
    return fail(code);
  }
  ConversionResult failWrite(IoStatus failure) {
    reportWriteError(console_, failure);
    return fail(WriteBackFailed);
  }

  ConversionResult measure(std::uint64_t& measured);
  ConversionResult settleRecordsLeft(OpenedFile& opened);
  ConversionResult takeBlock(DataBuffer& buffer, std::uint64_t measured);
  ConversionResult load(const DataBuffer& buffer, std::uint64_t measured, std::uint64_t& loaded,
                        OpenedFile& update, LoadingFingerprints& fingerprints);
  ConversionResult writeBack(BufferedStream& file, std::uint8_t* data, std::uint64_t length,
                             Operation operation, std::int32_t value, const InterruptHold& hold);
  enum class WriteOutcome { Written, WriteFailed, ReadFailed, Changed };
  WriteOutcome writeAll(BufferedStream& file, std::uint8_t* data, std::uint64_t length,
                        Operation operation, std::int32_t value, std::uint64_t& written,
                        const InterruptHold& hold);
  WriteOutcome compareWithFile(BufferedStream& file, const std::uint8_t* loaded,
                               std::uint64_t offset, std::size_t size, std::uint8_t* scratch,
                               IoStatus& failure);
  IoStatus restore(BufferedStream& file, std::uint8_t* data, std::uint64_t written,
                   Operation operation, std::int32_t value, std::uint64_t& convertedEnd,
                   std::uint64_t& foreign);
  IoStatus putBackWhereWritten(BufferedStream& file, std::uint8_t* data, std::uint64_t start,
                               std::size_t size, Operation operation, std::int32_t inverse,
                               std::uint64_t& foreign);
  ConversionResult undo(BufferedStream& file, std::uint8_t* data, std::uint64_t written,
                        WriteOutcome outcome, Operation operation, std::int32_t value);
  WriteOutcome lookAfterWriting(BufferedStream& file, const std::uint8_t* data,
                                std::uint64_t written, bool synced);
  IoStatus cutEnd(BufferedStream& file, const std::uint8_t* data, std::uint64_t end,
                  std::uint64_t& cut);
  IoStatus syncAnswering(BufferedStream& file, const InterruptHold& hold);
  void answerEndingSignal(const InterruptHold& hold, ProgressMeter* progress);

  FileAccess& files_;
  Console console_;
  const std::string& path_;
  // The block the loading pass needs is taken and cleared while the file is
  // measured, at the size the file system reports; it serves only if the
  // measuring pass finds that size.
  EarlyBlockHeap heap_;
  FileState first_;  ///< the file as the first open found it
  std::unique_ptr<std::uint8_t[]> scratch_;  ///< a step of the file, read back to compare
  std::unique_ptr<std::uint8_t[]> secondScratch_;  ///< the same for the second helper
  StateFolder& state_;
  // One run per file: held from before the measuring pass until the record
  // is removed (it is let go after the record, declared before it).
  std::shared_ptr<void> hold_;
  WriteRecord record_;
  IoStatus failure_;  ///< why the write-back's last read or write failed
  FileState before_;  ///< the file just before its first byte was overwritten
  WriteChange change_ = WriteChange::Edited;  ///< what another program did, once found
  std::uint64_t theirLength_ = 0;  ///< the length a cut of theirs left
  bool storedTells_ = true;  ///< bytes stored below the length can only be a cut's doing
  QuietWorker* helper_ = nullptr;  ///< compares and converts the next piece, if any
  QuietWorker* secondHelper_ = nullptr;  ///< takes the second half of it, if any
  bool answered_ = false;  ///< a signal held through the write has been acknowledged
};

/// Counts the file's bytes by reading it through. False on a read error.
bool readThrough(BufferedStream& stream, std::uint64_t& size, ProgressMeter& progress) {
  std::uint32_t untilUpdate = ProgressMeter::kStepsPerUpdate;
  while (!stream.atEnd()) {
    // Only counted: nothing reads the bytes.
    std::size_t count = stream.skip(kChunkSize);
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

/// Reads the file into `block` (which ends at `blockEnd`) until `measured`
/// bytes are in, then makes sure nothing follows them. What is in is handed
/// to `fingerprints` as it comes. The stream reads straight into the block.
LoadOutcome readInto(BufferedStream& stream, std::uint8_t* block, std::uint8_t* blockEnd,
                     std::uint64_t measured, std::uint64_t& loaded, ProgressMeter& progress,
                     LoadingFingerprints& fingerprints) {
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
  std::uint64_t measured = 0;
  if (ConversionResult measuring = measure(measured); !measuring) return measuring;

  printText(console_, "temp data secure\n");
  DataBuffer buffer(heap_);
  if (ConversionResult taking = takeBlock(buffer, measured); !taking) return taking;
  printText(console_, "data for temp data area\n");

  std::uint64_t loaded = 0;
  OpenedFile update;
  // The repair record's fingerprints are taken behind the loading.
  LoadingFingerprints fingerprints;
  const bool fingerprinting = fingerprints.begin(buffer.data(), measured);
  if (ConversionResult loading = load(buffer, measured, loaded, update, fingerprints);
      !loading)
    return loading;
  record_.prepare(first_, path_,
                  fingerprinting ? fingerprints.finish(loaded) : std::vector<std::uint32_t>{},
                  loaded, operation, value);

  // Announces the conversion, which happens on the way out: each piece is
  // converted just before it is written (writeAll), not in a pass of its own.
  printText(console_, "data translation\n");

  // A file of more than one piece has the next piece compared and converted
  // beside the write of the one before; the thread for it is made before
  // the hold, which it then keeps as well.
  std::optional<QuietWorker> helper, secondHelper;
  if (loaded > kWritePiece) {
    helper.emplace();
    helper_ = &*helper;
  }
  // Reading back and comparing take longer than writing: with processors to
  // spare (takeBlock gave the second helper its room), two helpers share the
  // next piece, so the write never waits.
  if (secondScratch_) {
    secondHelper.emplace();
    secondHelper_ = &*secondHelper;
  }

  // Held from the announcement on: once "data write" is shown the file is
  // written whole (or put back as it was), and a signal takes effect only
  // after it is closed.
  InterruptHold hold;
  printText(console_, "data write\n");
  if (!update) return failOpen(WriteBackFailed, update.status);
  return writeBack(*update.file, buffer.data(), loaded, operation, value, hold);
}

/// Opens the file, notes which file it is and how it looks, and counts its
/// bytes by reading it through.
ConversionResult Conversion::measure(std::uint64_t& measured) {
  OpenedFile opened = files_.openForReading(path_);
  if (!opened) return failOpen(MeasuringFailed, opened.status);
  // Which file this is, and how it looks, before a byte of it is read.
  if (IoStatus looked = files_.stateOf(*opened.file, first_); !looked)
    return failOpen(MeasuringFailed, looked);
  // Nothing is read before the file is this run's alone: a second run would
  // take the first one's converted pieces for a change, and undo them.
  if (IoStatus held = files_.holdAgainstOtherRuns(*opened.file, hold_); !held) {
    if (held.error() == IoStatus::kHeldByAnotherRun) return failOpen(MeasuringFailed, held);
    reportUnheld(console_, held);
  }
  if (ConversionResult settled = settleRecordsLeft(opened); !settled) return settled;
  BufferedStream& file = *opened.file;
  printText(console_, "data size calculate\n");
  heap_.prepare(blockSizeFor(first_.size));
  ProgressMeter progress(progressTerminal(), "measuring", first_.size);
  bool whole = readThrough(file, measured, progress);
  progress.finish();
  if (!whole) return failRead(MeasuringFailed, file.readStatus());
  if (IoStatus closed = files_.close(file); !closed) return failRead(MeasuringFailed, closed);
  return {};
}

/// A record left of an earlier conversion of the file would undo this one
/// at a later start: it is acted on first, or the file is left alone. The
/// repair writes the file, which the reading stream's share mode refuses on
/// Windows, so the stream is closed meanwhile (the hold outlasts it) and the
/// file opened again after, through a look that it is the same file.
ConversionResult Conversion::settleRecordsLeft(OpenedFile& opened) {
  if (!recordsLeftOf(first_, state_)) return {};
  if (IoStatus closed = files_.close(*opened.file); !closed)
    return failRead(MeasuringFailed, closed);
  if (!repairPendingRecordsOf(first_, files_, state_, console_)) return fail(MeasuringFailed);
  opened = files_.openForReading(path_);
  if (!opened) return failOpen(MeasuringFailed, opened.status);
  FileState now;
  if (IoStatus looked = files_.stateOf(*opened.file, now); !looked)
    return failOpen(MeasuringFailed, looked);
  if (!now.sameFileAs(first_)) {
    reportFileReplaced(console_);
    return fail(MeasuringFailed);
  }
  // How the file looks after its repair is what the passes see.
  first_ = now;
  return {};
}

/// Takes the block the file is loaded into; without it nothing more happens.
/// With it, the room the write-back reads the file back into, a step at a
/// time, so that it needs no memory once its first byte is out.
ConversionResult Conversion::takeBlock(DataBuffer& buffer, std::uint64_t measured) {
  const auto scratchSize =
      static_cast<std::size_t>(measured < kCompareStep ? measured : kCompareStep);
  if (buffer.allocate(blockSizeFor(measured))) {
    scratch_.reset(new (std::nothrow) std::uint8_t[scratchSize > 0 ? scratchSize : 1]);
    // Room for a second helper where there are pieces and processors for
    // it; without it the write-back has one helper, not two.
    if (measured > 2 * kWritePiece && usableThreads(3) >= 3)
      secondScratch_.reset(new (std::nothrow) std::uint8_t[kCompareStep]);
    if (scratch_) return {};
  }
  reportMemoryUnavailable(console_);
  return {NoMemory};
}

/// Opens the file again, makes sure it is the one measured, and reads it
/// into the block of `buffer`. Before the reading stream is closed, the file
/// it read is opened for the write-back (`update`; its refusal is reported
/// once "data write" is shown), so the write goes to that very file.
ConversionResult Conversion::load(const DataBuffer& buffer, std::uint64_t measured,
                                  std::uint64_t& loaded, OpenedFile& update,
                                  LoadingFingerprints& fingerprints) {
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
  LoadOutcome outcome = readInto(file, buffer.data(), buffer.data() + buffer.size(), measured,
                                 loaded, progress, fingerprints);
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

/// Overwrites the file with `length` bytes from `data`, on the disk. Checks
/// first, through the descriptor it writes with, that it is the file that
/// was loaded and that nobody changed it; then each piece of the file is read
/// again and compared with what was loaded just before it is overwritten.
ConversionResult Conversion::writeBack(BufferedStream& file, std::uint8_t* data,
                                       std::uint64_t length, Operation operation,
                                       std::int32_t value, const InterruptHold& hold) {
  FileState now;
  if (IoStatus looked = files_.stateOf(file, now); !looked)
    return failOpen(WriteBackFailed, looked);
  if (!now.sameFileAs(first_)) {
    reportFileReplaced(console_);
    return fail(WriteBackFailed);
  }
  // Size and links are the cheap first look; times that moved while the
  // bytes did not (a touch, a copy-up at the open) are for the comparison
  // of each piece to judge. A file deleted meanwhile has changed for good.
  if (now.size != first_.size || now.links == 0) {
    reportFileChanged(console_, ChangeSeen::AfterLoading);
    return fail(WriteBackFailed);
  }
  // The path the user chose must still name the file that is written.
  FileState named;
  if (IoStatus looked = files_.stateAtPath(path_, named); !looked)
    return failOpen(WriteBackFailed, looked);
  if (!named.sameFileAs(first_)) {
    reportFileReplaced(console_);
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
  record_.store();
  // The record's sync can take a while: the looks once more, so that a file
  // deleted, replaced or grown meanwhile is left as it is.
  if (IoStatus looked = files_.stateOf(file, before_); !looked) {
    record_.remove();
    return failOpen(WriteBackFailed, looked);
  }
  if (before_.size != now.size || before_.links == 0) {
    record_.remove();
    reportFileChanged(console_, ChangeSeen::AfterLoading);
    return fail(WriteBackFailed);
  }
  if (IoStatus looked = files_.stateAtPath(path_, named); !looked || !first_.sameFileAs(named)) {
    record_.remove();
    if (!looked) return failOpen(WriteBackFailed, looked);
    reportFileReplaced(console_);
    return fail(WriteBackFailed);
  }
  std::uint64_t written = 0;
  WriteOutcome outcome = writeAll(file, data, length, operation, value, written, hold);
  if (outcome != WriteOutcome::Written) return undo(file, data, written, outcome, operation, value);

  IoStatus status = syncAnswering(file, hold);
  // Once on the disk, the file must still be the one the path names, with
  // nothing cut or added: else it is put back too. Nothing beyond the loaded
  // length is ever cut: only another writer can have put bytes there.
  if (status) {
    WriteOutcome looked = lookAfterWriting(file, data, length, true);
    if (looked == WriteOutcome::Changed) return undo(file, data, written, looked, operation, value);
    if (looked != WriteOutcome::Written) status = failure_;
  }
  if (status) status = files_.close(file);
  if (status) record_.remove();
  if (!status) {
    // The converted bytes are all in the file; only their storage is in doubt.
    reportWriteError(console_, status);
    reportStorageUnconfirmed(console_, record_.stored());
    return fail(WriteBackFailed);
  }
  // A held interrupt ends the run once this returns, before the completion
  // lines: the last line says what became of the file.
  if (hold.endingWaits()) reportConvertedBeforeEnding(console_);
  return {};
}

/// The file is put back and closed before anything is said: a console
/// nobody reads must not keep it half converted. Then the cause, and what
/// the file holds now.
ConversionResult Conversion::undo(BufferedStream& file, std::uint8_t* data, std::uint64_t written,
                                  WriteOutcome outcome, Operation operation, std::int32_t value) {
  std::uint64_t convertedEnd = written;
  std::uint64_t foreign = 0;
  // Within what a cut of theirs left; a write of ours past it is cut off.
  const bool cut = outcome == WriteOutcome::Changed && change_ == WriteChange::Cut;
  const std::uint64_t within = cut && theirLength_ < written ? theirLength_ : written;
  IoStatus restored = written > 0
                          ? restore(file, data, within, operation, value, convertedEnd, foreign)
                          : IoStatus();
  if (restored && cut) {
    FileState state;
    restored = files_.stateOf(file, state);
    if (restored && state.size > theirLength_) {
      restored = files_.cutToLength(file, theirLength_);
      if (restored) restored = files_.syncToDisk(file);
      if (!restored) convertedEnd = written;  // ours past the cut are still there
    }
  }
  files_.close(file);
  // Kept where converted bytes remain: the next start puts them back.
  if (restored) record_.remove();
  // Bytes that no longer held what was written are another program's.
  if (foreign > 0 && outcome != WriteOutcome::Changed) {
    if (outcome == WriteOutcome::ReadFailed)
      reportReadError(console_, failure_);
    else
      reportWriteError(console_, failure_);
    outcome = WriteOutcome::Changed;
    change_ = WriteChange::Edited;
  }
  if (outcome == WriteOutcome::Changed) {
    if (written > 0)
      reportChangedWhileWriting(console_, change_, theirLength_);
    else
      reportFileChanged(console_, ChangeSeen::AfterLoading);
  } else if (outcome == WriteOutcome::ReadFailed) {
    reportReadError(console_, failure_);
  } else {
    reportWriteError(console_, failure_);
  }
  if (written > 0) {
    if (restored)
      reportFileRestored(console_, foreign > 0 || (outcome == WriteOutcome::Changed &&
                                                   change_ != WriteChange::Removed &&
                                                   change_ != WriteChange::Replaced));
    else
      reportRestoreFailed(console_, restored, convertedEnd);
  }
  return fail(WriteBackFailed);
}

/// Converts `length` bytes of `data` and writes them from the start of the
/// file, in pieces, each compared with the file and converted before it goes
/// out (with a helper, while the piece before it is written), until all are
/// out, one fails, or the file is found changed; `written` counts those the
/// file took. The data written is always converted, so a restore finds the
/// written part as it went out.
Conversion::WriteOutcome Conversion::writeAll(BufferedStream& file, std::uint8_t* data,
                                              std::uint64_t length, Operation operation,
                                              std::int32_t value, std::uint64_t& written,
                                              const InterruptHold& hold) {
  ProgressMeter progress(progressTerminal(), "writing  ", length);
  auto pieceAt = [length](std::uint64_t at) {
    std::uint64_t left = length - at;
    return static_cast<std::size_t>(left < kWritePiece ? left : kWritePiece);
  };
  // A piece is written only once the file has been found to hold, there,
  // the bytes that were loaded, and they have been converted. The piece
  // after the one being written is prepared in one part, or with a second
  // helper in two.
  struct Part {
    Part(std::uint64_t from, std::size_t bytes, std::uint8_t* readBackInto)
        : at(from), size(bytes), scratch(readBackInto) {}
    std::uint64_t at;
    std::size_t size;
    std::uint8_t* scratch;
    WriteOutcome outcome = WriteOutcome::Written;
    IoStatus failure;
  };
  auto prepare = [&](Part& part) {
    part.outcome =
        compareWithFile(file, data + part.at, part.at, part.size, part.scratch, part.failure);
    if (part.outcome == WriteOutcome::Written)
      transformBytes(data + part.at, part.size, operation, value);
  };
  using Prepare = decltype(prepare);
  struct Job {
    Prepare* prepare;
    Part* part;
  };
  auto runJob = [](void* context) {
    auto* handed = static_cast<Job*>(context);
    (*handed->prepare)(*handed->part);
  };
  Part current{written, written < length ? pieceAt(written) : 0, scratch_.get()};
  if (written < length) prepare(current);
  while (written < length) {
    answerEndingSignal(hold, &progress);
    if (current.outcome != WriteOutcome::Written) {
      failure_ = current.failure;
      return current.outcome;
    }
    const std::size_t piece = pieceAt(written);
    const std::uint64_t next = written + piece;
    // The next piece is prepared beside this one's write: it is not
    // overwritten before this write has ended and it has been waited for.
    const std::size_t nextSize = next < length ? pieceAt(next) : 0;
    const std::size_t firstPart = secondHelper_ != nullptr ? nextSize / 2 : nextSize;
    Part following{next, firstPart, scratch_.get()};
    Part rest{next + firstPart, nextSize - firstPart, secondScratch_.get()};
    Job job{&prepare, &following};
    Job restJob{&prepare, &rest};
    // Whichever way this step is left, the helpers are done with it first.
    struct WaitedFor {
      QuietWorker* helper;
      ~WaitedFor() {
        if (helper != nullptr) helper->wait();
      }
    } waitedFor{helper_}, waitedForRest{secondHelper_};
    if (helper_ != nullptr && following.size > 0) helper_->start(runJob, &job);
    if (secondHelper_ != nullptr && rest.size > 0) secondHelper_->start(runJob, &restJob);
    std::size_t took = 0;
    IoStatus status = files_.writeFullyAt(file, data + written, piece, written, took);
    if (helper_ != nullptr)
      helper_->wait();
    else if (status && following.size > 0)
      prepare(following);
    if (secondHelper_ != nullptr) secondHelper_->wait();
    written += took;
    if (!status) {
      failure_ = status;
      return WriteOutcome::WriteFailed;
    }
    // A cut, an append or a deletion meanwhile is a change like an edit.
    if (WriteOutcome looked = lookAfterWriting(file, data, written, false);
        looked != WriteOutcome::Written)
      return looked;
    progress.update(written);
    current = following.outcome != WriteOutcome::Written ? following
              : rest.outcome != WriteOutcome::Written    ? rest
                                                         : Part{next, nextSize, scratch_.get()};
  }
  return WriteOutcome::Written;
}

/// Reads `size` bytes of the file at `offset` back and compares them with
/// `loaded`: Written when they are the same, Changed when they differ or the
/// file ends first, ReadFailed with its `failure` when a read fails.
Conversion::WriteOutcome Conversion::compareWithFile(BufferedStream& file,
                                                     const std::uint8_t* loaded,
                                                     std::uint64_t offset, std::size_t size,
                                                     std::uint8_t* scratch, IoStatus& failure) {
  for (std::size_t done = 0; done < size;) {
    std::size_t step = size - done < kCompareStep ? size - done : kCompareStep;
    std::size_t got = 0;
    if (IoStatus read = files_.readFullyAt(file, scratch, step, offset + done, got);
        !read) {
      failure = read;
      return WriteOutcome::ReadFailed;
    }
    if (got != step || std::memcmp(scratch, loaded + done, step) != 0)
      return WriteOutcome::Changed;
    done += step;
  }
  return WriteOutcome::Written;
}

/// Looks at the file once more after a piece of it was written (`synced`:
/// after the final sync, when the path is looked at too): Changed, with what
/// was found in `change_`, when another program cut it, wrote past its end,
/// deleted it or put another file at its path; WriteFailed, with `failure_`,
/// when a look fails.
Conversion::WriteOutcome Conversion::lookAfterWriting(BufferedStream& file,
                                                      const std::uint8_t* data,
                                                      std::uint64_t written, bool synced) {
  FileState state;
  if (IoStatus looked = files_.stateOf(file, state); !looked) {
    failure_ = looked;
    return WriteOutcome::WriteFailed;
  }
  // A file without holes that now stores fewer bytes than it holds, and
  // ends where a write of ours did, was cut and made long again by it.
  const bool holeMade =
      storedTells_ && before_.stored >= before_.size && state.stored < state.size;
  if (state.links == 0) {
    change_ = WriteChange::Removed;
    return WriteOutcome::Changed;
  }
  if (state.size > before_.size) {
    change_ = WriteChange::Appended;
    return WriteOutcome::Changed;
  }
  if (state.size < before_.size || (holeMade && state.size == written)) {
    theirLength_ = state.size;
    // Where the file ends just where our write did, that write may have
    // made it long again: the zeros the cut left tell where it was.
    if (state.size == written) {
      if (IoStatus read = cutEnd(file, data, written, theirLength_); !read) {
        failure_ = read;
        return WriteOutcome::ReadFailed;
      }
    }
    change_ = WriteChange::Cut;
    if (state.size < before_.size || theirLength_ < written) return WriteOutcome::Changed;
    // Fewer bytes stored, and no cut's zeros in what was written: a file
    // system that stores them its own way (compressed, or counted late).
    // Not a cut, and not asked again.
    storedTells_ = false;
  }
  if (!synced) return WriteOutcome::Written;
  FileState named;
  IoStatus looked = files_.stateAtPath(path_, named);
  if (looked.error() == ENOENT || looked.error() == ENOTDIR) {
    change_ = WriteChange::Removed;
    return WriteOutcome::Changed;
  }
  if (!looked) {
    failure_ = looked;
    return WriteOutcome::WriteFailed;
  }
  if (first_.sameFileAs(named)) return WriteOutcome::Written;
  change_ = WriteChange::Replaced;
  return WriteOutcome::Changed;
}

/// Where a cut of another program's left the file whose first `end` bytes
/// were written and which ends there: the first of those bytes that no
/// longer holds what was written and reads zero to the end of its sector, as
/// a cut's zeros do (a few zeros of an edit are not a cut); `end` where there
/// is none (the cut lies at or beyond what a write of ours made long again,
/// or left no trace).
IoStatus Conversion::cutEnd(BufferedStream& file, const std::uint8_t* data, std::uint64_t end,
                            std::uint64_t& cut) {
  constexpr std::size_t kSector = 512;
  static_assert(kCompareStep % kSector == 0);
  std::uint8_t* scratch = scratch_.get();
  cut = end;
  for (std::uint64_t at = 0; at < end; at += kCompareStep) {
    const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(end - at, kCompareStep));
    std::size_t got = 0;
    if (IoStatus read = files_.readFullyAt(file, scratch, step, at, got); !read) return read;
    const std::uint8_t* ours = data + at;
    for (std::size_t i = 0; i < got; ++i) {
      if (scratch[i] == ours[i] || scratch[i] != 0) continue;
      const std::size_t sectorEnd = std::min(got, (i / kSector + 1) * kSector);
      std::size_t zeros = i + 1;
      while (zeros < sectorEnd && scratch[zeros] == 0) ++zeros;
      if (zeros == sectorEnd) {
        cut = at + i;
        return {};
      }
      i = zeros;  // an edit of theirs, not a cut
    }
    if (got < step) {
      cut = at + got;
      return {};
    }
  }
  return {};
}

/// Says at once on a terminal, where the user who pressed Ctrl+C waits, that
/// a held signal has come and the file is finished first; once only. A stream
/// nobody reads must not stop the write halfway, so nothing is said there.
void Conversion::answerEndingSignal(const InterruptHold& hold, ProgressMeter* progress) {
  if (answered_ || !hold.endingWaits()) return;
  answered_ = true;
  if (std::FILE* terminal = progressTerminal()) {
    if (progress != nullptr) progress->finish();
    reportFinishingBeforeEnding(Console{console_.out, terminal});
  }
}

/// Syncs the file. The sync of a large file can take seconds, the bar has
/// gone by then, and a Ctrl+C meanwhile would meet silence: where the helper
/// has a thread the sync runs there, and the signals are looked at while it
/// is waited for.
IoStatus Conversion::syncAnswering(BufferedStream& file, const InterruptHold& hold) {
  if (helper_ == nullptr || answered_ || progressTerminal() == nullptr)
    return files_.syncToDisk(file);
  struct Sync {
    FileAccess* files;
    BufferedStream* file;
    IoStatus status;
  } sync{&files_, &file, {}};
  helper_->start([](void* context) {
    auto* job = static_cast<Sync*>(context);
    job->status = job->files->syncToDisk(*job->file);
  }, &sync);
  constexpr int kLookEvery = 50;  // milliseconds, soon enough to seem at once
  while (!helper_->waitFor(kLookEvery)) answerEndingSignal(hold, nullptr);
  return sync.status;
}

/// Writes the original bytes back over the first `written` bytes of the
/// file, from the end toward the start, so that at any failure the
/// converted bytes that remain all lie before `convertedEnd`. Only bytes that
/// still hold what was written go back: each piece is read and compared
/// first, and bytes another program has put there since stay as they are
/// (`foreign` counts them).
IoStatus Conversion::restore(BufferedStream& file, std::uint8_t* data, std::uint64_t written,
                             Operation operation, std::int32_t value,
                             std::uint64_t& convertedEnd, std::uint64_t& foreign) {
  const std::int32_t inverse = inverseValue(operation, value);
  convertedEnd = written;
  while (convertedEnd > 0) {
    std::uint64_t start = convertedEnd > kWritePiece ? convertedEnd - kWritePiece : 0;
    auto piece = static_cast<std::size_t>(convertedEnd - start);
    IoStatus failure;
    WriteOutcome held = compareWithFile(file, data + start, start, piece, scratch_.get(), failure);
    if (held == WriteOutcome::ReadFailed) return failure;
    if (held == WriteOutcome::Changed) {
      if (IoStatus status =
              putBackWhereWritten(file, data, start, piece, operation, inverse, foreign);
          !status)
        return status;
    } else {
      transformBytes(data + start, piece, operation, inverse);
      std::size_t took = 0;
      if (IoStatus status = files_.writeFullyAt(file, data + start, piece, start, took);
          !status)
        return status;
    }
    convertedEnd = start;
  }
  // Put back is only certain once it is on the disk.
  IoStatus synced = files_.syncToDisk(file);
  if (!synced) convertedEnd = written;
  return synced;
}

/// Puts the original back over those of the `size` bytes at `start` that
/// still hold what was written there, a run at a time, and counts the others
/// in `foreign`: they are another program's now.
IoStatus Conversion::putBackWhereWritten(BufferedStream& file, std::uint8_t* data,
                                         std::uint64_t start, std::size_t size,
                                         Operation operation, std::int32_t inverse,
                                         std::uint64_t& foreign) {
  std::uint8_t* scratch = scratch_.get();
  for (std::size_t at = 0; at < size; at += kCompareStep) {
    const std::size_t step = std::min(size - at, kCompareStep);
    std::size_t got = 0;
    if (IoStatus read = files_.readFullyAt(file, scratch, step, start + at, got); !read)
      return read;
    foreign += step - got;  // past the file's end: nothing there to put back
    std::uint8_t* ours = data + start + at;
    for (std::size_t i = 0; i < got;) {
      if (scratch[i] != ours[i]) {
        ++foreign;
        ++i;
        continue;
      }
      std::size_t run = i + 1;
      while (run < got && scratch[run] == ours[run]) ++run;
      transformBytes(ours + i, run - i, operation, inverse);
      std::size_t took = 0;
      if (IoStatus status = files_.writeFullyAt(file, ours + i, run - i, start + at + i, took);
          !status)
        return status;
      i = run;
    }
  }
  return {};
}

}  // namespace

ConversionResult convertFile(const std::string& path, Operation operation, std::int32_t value,
                             FileAccess& files, Console console, HeapInterface& memory,
                             StateFolder& state) {
  return Conversion(files, console, path, memory, state).run(operation, value);
}
