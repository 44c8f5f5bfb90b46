#include "conversion/write_back.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "conversion/byte_transform.h"
#include "conversion/file_piece.h"
#include "conversion/progress_meter.h"
#include "platform/interrupt_hold.h"
#include "platform/worker_threads.h"

namespace {

/// Each piece is read back and compared in steps this large, which stay in
/// the processor's cache from the read to the comparison: a whole piece read
/// at once is copied from memory to memory, at a third of the speed.
constexpr std::size_t kCompareStep = 256 * 1024;

/// How a piece, a look at the file or the write of all pieces ended. Ready:
/// nothing stands in the way of the write, as the piece was compared and
/// converted and is not yet written, the look found the file as the write
/// left it, or every piece went out. The failures name the call that failed.
enum class WriteOutcome { Ready, WriteFailed, ReadFailed, LookFailed, Changed };

/// How far the pieces went: why they stopped, and the bytes the file took.
struct PiecesWritten {
  WriteOutcome outcome;
  std::uint64_t written;
};

/// The failure report of the write-back, after the line that says why.
ConversionResult failed(Console console) {
  reportFileFailure(console, WriteBackFailed);
  return {WriteBackFailed};
}

/// Reads `size` bytes of the file at `offset` back into `scratch` and
/// compares them with `loaded`: Ready when they are the same, Changed when
/// they differ or the file ends first, ReadFailed with its `failure` when a
/// read fails.
WriteOutcome compareWithFile(FileAccess& files, BufferedStream& file, const std::uint8_t* loaded,
                             std::uint64_t offset, std::size_t size, std::uint8_t* scratch,
                             IoStatus& failure) {
  for (std::size_t done = 0; done < size;) {
    std::size_t step = size - done < kCompareStep ? size - done : kCompareStep;
    std::size_t got = 0;
    if (IoStatus read = files.readFullyAt(file, scratch, step, offset + done, got); !read) {
      failure = read;
      return WriteOutcome::ReadFailed;
    }
    if (got != step || std::memcmp(scratch, loaded + done, step) != 0)
      return WriteOutcome::Changed;
    done += step;
  }
  return WriteOutcome::Ready;
}

/// The pieces of the write-back, each prepared before it goes out: the file
/// is read back where it goes and compared with what was loaded, and the
/// bytes are converted, so that the data written is always converted and a
/// restore finds the written part as it went out. While a piece is written,
/// the next is prepared beside it by one helper or, with processors to spare,
/// by two that take half of it each; without a helper (a file of one piece)
/// it is prepared once the write has ended.
class PiecePipeline {
 public:
  /// The helpers are made here, before the hold, which they then keep as well.
  PiecePipeline(FileAccess& files, ReadBackRoom room, std::uint8_t* data, std::uint64_t length,
                Operation operation, std::int32_t value)
      : files_(files),
        data_(data),
        length_(length),
        operation_(operation),
        value_(value),
        scratch_(std::move(room.steps)) {
    if (length > kFilePiece) helpers_[0].emplace();
    // The room has a second step only where there are processors for it.
    if (scratch_[1]) helpers_[1].emplace();
  }
  PiecePipeline(const PiecePipeline&) = delete;
  PiecePipeline& operator=(const PiecePipeline&) = delete;

  /// The bytes of the piece that starts at `at`.
  std::size_t pieceAt(std::uint64_t at) const {
    std::uint64_t left = length_ - at;
    return static_cast<std::size_t>(left < kFilePiece ? left : kFilePiece);
  }

  /// Prepares the first piece of `file`, here and now.
  void begin(BufferedStream& file) {
    file_ = &file;
    divide(0, length_ > 0 ? pieceAt(0) : 0, 1);
    if (parts_[0].size > 0) prepare(parts_[0]);
  }

  /// How the piece about to be written was prepared: Ready when all of it
  /// is ready to go out, else the outcome of its first part that is not,
  /// with that part's failure in `failure`.
  WriteOutcome prepared(IoStatus& failure) const {
    for (const Part& part : parts_) {
      if (part.outcome != WriteOutcome::Ready) {
        failure = part.failure;
        return part.outcome;
      }
    }
    return WriteOutcome::Ready;
  }

  /// Writes the prepared piece at `at` while the next one is prepared;
  /// `took` counts the bytes the file took. The next piece is not
  /// overwritten before this write has ended and it has been waited for.
  IoStatus writeAt(std::uint64_t at, std::size_t& took) {
    const std::uint64_t next = at + pieceAt(at);
    divide(next, next < length_ ? pieceAt(next) : 0, helpers_[1] ? 2 : 1);
    for (std::size_t i = 0; i < parts_.size(); ++i)
      if (helpers_[i] && parts_[i].size > 0) helpers_[i]->start(prepareOnHelper, &parts_[i]);
    IoStatus status = files_.writeFullyAt(*file_, data_ + at, pieceAt(at), at, took);
    for (std::optional<QuietWorker>& helper : helpers_)
      if (helper) helper->wait();
    if (!helpers_[0] && status && parts_[0].size > 0) prepare(parts_[0]);
    return status;
  }

  /// The first helper, idle between two pieces; null without one.
  QuietWorker* idleHelper() { return helpers_[0] ? &*helpers_[0] : nullptr; }
  /// The first step of room, idle between two pieces.
  std::uint8_t* idleScratch() { return scratch_[0].get(); }

 private:
  struct Part {
    PiecePipeline* pipeline = nullptr;
    std::uint64_t at = 0;
    std::size_t size = 0;
    std::uint8_t* scratch = nullptr;
    WriteOutcome outcome = WriteOutcome::Ready;
    IoStatus failure;
  };

  /// Divides the `size` bytes at `at` into as many parts, the second of
  /// which is empty where there is one part only.
  void divide(std::uint64_t at, std::size_t size, std::size_t parts) {
    const std::size_t first = parts == 2 ? size / 2 : size;
    parts_[0] = {this, at, first, scratch_[0].get(), WriteOutcome::Ready, {}};
    parts_[1] = {this, at + first, size - first, scratch_[1].get(), WriteOutcome::Ready, {}};
  }

  void prepare(Part& part) {
    part.outcome = compareWithFile(files_, *file_, data_ + part.at, part.at, part.size,
                                   part.scratch, part.failure);
    if (part.outcome == WriteOutcome::Ready)
      transformBytes(data_ + part.at, part.size, operation_, value_);
  }
  static void prepareOnHelper(void* context) {
    auto* part = static_cast<Part*>(context);
    part->pipeline->prepare(*part);
  }

  FileAccess& files_;
  BufferedStream* file_ = nullptr;
  std::uint8_t* data_;
  std::uint64_t length_;
  Operation operation_;
  std::int32_t value_;
  std::array<std::unique_ptr<std::uint8_t[]>, 2> scratch_;  ///< part i reads back into step i
  /// The piece being prepared, in file order: its first part that is not
  /// ready is the one whose outcome counts.
  std::array<Part, 2> parts_;
  /// Last, so that they are done with the parts before those go.
  std::array<std::optional<QuietWorker>, 2> helpers_;
};

/// One write-back over a file opened for it: the looks before the first
/// byte, the pieces, and either the confirmation after the sync or the undo.
class WriteBackRun {
 public:
  WriteBackRun(Loaded& loaded, Operation operation, std::int32_t value, PiecePipeline& pieces,
               FileAccess& files, Console console, WriteRecord& record, const InterruptHold& hold)
      : files_(files),
        console_(console),
        path_(loaded.path),
        first_(loaded.first),
        file_(*loaded.update.file),
        data_(loaded.data),
        length_(loaded.length),
        operation_(operation),
        value_(value),
        pieces_(pieces),
        record_(record),
        hold_(hold) {}

  ConversionResult run();

 private:
  ConversionResult failLook(IoStatus failure) {
    reportLookError(console_, failure);
    return failed(console_);
  }
  ConversionResult failWrite(IoStatus failure) {
    reportWriteError(console_, failure);
    return failed(console_);
  }
  /// The cause of a failed `outcome`, named for the call that failed.
  void reportCause(WriteOutcome outcome, IoStatus failure) {
    if (outcome == WriteOutcome::ReadFailed)
      reportReadError(console_, failure);
    else if (outcome == WriteOutcome::LookFailed)
      reportLookError(console_, failure);
    else
      reportWriteError(console_, failure);
  }

  ConversionResult lookBeforeTheFirstByte();
  ConversionResult lookAgainAfterTheRecord(const FileState& now);
  PiecesWritten writeAll();
  ConversionResult confirmAfterTheSync(std::uint64_t written);
  ConversionResult undo(std::uint64_t written, WriteOutcome outcome);
  WriteOutcome lookAfterWriting(std::uint64_t written, bool synced);
  IoStatus cutEnd(std::uint64_t end, std::uint64_t& cut);
  IoStatus syncAnswering();
  void answerEndingSignal(ProgressMeter* progress);
  IoStatus restore(std::uint64_t written, std::uint64_t& convertedEnd, std::uint64_t& foreign);
  IoStatus putBackWhereWritten(std::uint64_t start, std::size_t size, std::int32_t inverse,
                               std::uint64_t& foreign);

  FileAccess& files_;
  Console console_;
  const std::string& path_;
  const FileState& first_;
  BufferedStream& file_;
  std::uint8_t* data_;
  std::uint64_t length_;
  Operation operation_;
  std::int32_t value_;
  PiecePipeline& pieces_;
  WriteRecord& record_;
  const InterruptHold& hold_;
  IoStatus failure_;  ///< why the write-back's last read or write failed
  FileState before_;  ///< the file just before its first byte was overwritten
  WriteChange change_ = WriteChange::Edited;  ///< what another program did, once found
  std::uint64_t theirLength_ = 0;  ///< the length a cut of theirs left
  bool storedTells_ = true;  ///< bytes stored below the length can only be a cut's doing
  bool answered_ = false;  ///< a signal held through the write has been acknowledged
};

ConversionResult WriteBackRun::run() {
  if (ConversionResult looked = lookBeforeTheFirstByte(); !looked) return looked;
  PiecesWritten pieces = writeAll();
  if (pieces.outcome != WriteOutcome::Ready) return undo(pieces.written, pieces.outcome);
  return confirmAfterTheSync(pieces.written);
}

/// Before the first byte is overwritten: the file written is the one loaded,
/// unchanged and still at the path; it may grow to its length; there is room
/// for it; and its repair record is stored.
ConversionResult WriteBackRun::lookBeforeTheFirstByte() {
  FileState now;
  if (IoStatus looked = files_.stateOf(file_, now); !looked) return failLook(looked);
  if (!now.sameFileAs(first_)) {
    reportFileReplaced(console_);
    return failed(console_);
  }
  // Size and links are the cheap first look; times that moved while the
  // bytes did not (a touch, a copy-up at the open) are for the comparison
  // of each piece to judge. A file deleted meanwhile has changed for good.
  if (now.size != first_.size || now.links == 0) {
    reportFileChanged(console_, ChangeSeen::AfterLoading);
    return failed(console_);
  }
  // The path the user chose must still name the file that is written.
  FileState named;
  if (IoStatus looked = files_.stateAtPath(path_, named); !looked) return failLook(looked);
  if (!named.sameFileAs(first_)) {
    reportFileReplaced(console_);
    return failed(console_);
  }
  if (length_ > files_.fileSizeLimit()) return failWrite(IoStatus::failure(EFBIG));
  IoStatus reserved = files_.reserveSpace(file_, length_);
  if (reserved.error() == EOPNOTSUPP) {
    // Without reserved room a sparse file could run out of space halfway.
    if (now.stored < now.size) {
      reportSparseFileUnreserved(console_);
      return failed(console_);
    }
  } else if (!reserved) {
    return failWrite(reserved);
  }
  record_.store();
  return lookAgainAfterTheRecord(now);
}

/// The record's sync can take a while: the looks once more, so that a file
/// deleted, replaced or grown meanwhile is left as it is (and its record
/// goes again, before anything is said).
ConversionResult WriteBackRun::lookAgainAfterTheRecord(const FileState& now) {
  if (IoStatus looked = files_.stateOf(file_, before_); !looked) {
    record_.remove();
    return failLook(looked);
  }
  if (before_.size != now.size || before_.links == 0) {
    record_.remove();
    reportFileChanged(console_, ChangeSeen::AfterLoading);
    return failed(console_);
  }
  FileState named;
  if (IoStatus looked = files_.stateAtPath(path_, named); !looked || !first_.sameFileAs(named)) {
    record_.remove();
    if (!looked) return failLook(looked);
    reportFileReplaced(console_);
    return failed(console_);
  }
  return {};
}

/// Writes the pieces from the start of the file, each once it is prepared,
/// until all are out, one fails, or the file is found changed.
PiecesWritten WriteBackRun::writeAll() {
  ProgressMeter progress(console_.progress, "writing  ", length_);
  pieces_.begin(file_);
  std::uint64_t written = 0;
  while (written < length_) {
    answerEndingSignal(&progress);
    if (WriteOutcome prepared = pieces_.prepared(failure_); prepared != WriteOutcome::Ready)
      return {prepared, written};
    std::size_t took = 0;
    IoStatus status = pieces_.writeAt(written, took);
    written += took;
    if (!status) {
      failure_ = status;
      return {WriteOutcome::WriteFailed, written};
    }
    // A cut, an append or a deletion meanwhile is a change like an edit.
    if (WriteOutcome looked = lookAfterWriting(written, false); looked != WriteOutcome::Ready)
      return {looked, written};
    progress.update(written);
  }
  return {WriteOutcome::Ready, written};
}

/// Once on the disk, the file must still be the one the path names, with
/// nothing cut or added: else it is put back too. Nothing beyond the loaded
/// length is ever cut: only another writer can have put bytes there. Then it
/// is closed and its record removed.
ConversionResult WriteBackRun::confirmAfterTheSync(std::uint64_t written) {
  IoStatus status = syncAnswering();
  WriteOutcome looked = WriteOutcome::Ready;
  if (status) {
    looked = lookAfterWriting(length_, true);
    if (looked == WriteOutcome::Changed) return undo(written, looked);
    if (looked != WriteOutcome::Ready) status = failure_;
  }
  if (status) status = files_.close(file_);
  if (status) record_.remove();
  if (!status) {
    // The converted bytes are all in the file; only their storage is in doubt.
    reportCause(looked == WriteOutcome::Ready ? WriteOutcome::WriteFailed : looked, status);
    reportStorageUnconfirmed(console_, record_.stored());
    return failed(console_);
  }
  // A held interrupt ends the run once this returns, before the completion
  // lines: the last line says what became of the file.
  if (hold_.endingWaits()) reportConvertedBeforeEnding(console_);
  return {};
}

/// The file is put back and closed before anything is said: a console
/// nobody reads must not keep it half converted. Then the cause, and what
/// the file holds now.
ConversionResult WriteBackRun::undo(std::uint64_t written, WriteOutcome outcome) {
  std::uint64_t convertedEnd = written;
  std::uint64_t foreign = 0;
  // Within what a cut of theirs left; a write of ours past it is cut off.
  const bool cut = outcome == WriteOutcome::Changed && change_ == WriteChange::Cut;
  const std::uint64_t within = cut && theirLength_ < written ? theirLength_ : written;
  IoStatus restored = written > 0 ? restore(within, convertedEnd, foreign) : IoStatus();
  if (restored && cut) {
    FileState state;
    restored = files_.stateOf(file_, state);
    if (restored && state.size > theirLength_) {
      restored = files_.cutToLength(file_, theirLength_);
      if (restored) restored = files_.syncToDisk(file_);
      if (!restored) convertedEnd = written;  // ours past the cut are still there
    }
  }
  files_.close(file_);
  // Kept where converted bytes remain: the next start puts them back.
  if (restored) record_.remove();
  // Bytes that no longer held what was written are another program's.
  if (foreign > 0 && outcome != WriteOutcome::Changed) {
    reportCause(outcome, failure_);
    outcome = WriteOutcome::Changed;
    change_ = WriteChange::Edited;
  }
  if (outcome == WriteOutcome::Changed) {
    if (written > 0)
      reportChangedWhileWriting(console_, change_, theirLength_);
    else
      reportFileChanged(console_, ChangeSeen::AfterLoading);
  } else {
    reportCause(outcome, failure_);
  }
  if (written > 0) {
    if (restored)
      reportFileRestored(console_, foreign > 0 || (outcome == WriteOutcome::Changed &&
                                                   change_ != WriteChange::Removed &&
                                                   change_ != WriteChange::Replaced));
    else
      reportRestoreFailed(console_, restored, convertedEnd);
  }
  return failed(console_);
}

/// Looks at the file once more after a piece of it was written (`synced`:
/// after the final sync, when the path is looked at too): Changed, with what
/// was found in `change_`, when another program cut it, wrote past its end,
/// deleted it or put another file at its path; WriteFailed, with `failure_`,
/// when a look fails.
WriteOutcome WriteBackRun::lookAfterWriting(std::uint64_t written, bool synced) {
  FileState state;
  if (IoStatus looked = files_.stateOf(file_, state); !looked) {
    failure_ = looked;
    return WriteOutcome::LookFailed;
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
      if (IoStatus read = cutEnd(written, theirLength_); !read) {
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
  if (!synced) return WriteOutcome::Ready;
  FileState named;
  IoStatus looked = files_.stateAtPath(path_, named);
  if (looked.error() == ENOENT || looked.error() == ENOTDIR) {
    change_ = WriteChange::Removed;
    return WriteOutcome::Changed;
  }
  if (!looked) {
    failure_ = looked;
    return WriteOutcome::LookFailed;
  }
  if (first_.sameFileAs(named)) return WriteOutcome::Ready;
  change_ = WriteChange::Replaced;
  return WriteOutcome::Changed;
}

/// Where a cut of another program's left the file whose first `end` bytes
/// were written and which ends there: the first of those bytes that no
/// longer holds what was written and reads zero to the end of its sector, as
/// a cut's zeros do (a few zeros of an edit are not a cut); `end` where there
/// is none (the cut lies at or beyond what a write of ours made long again,
/// or left no trace).
IoStatus WriteBackRun::cutEnd(std::uint64_t end, std::uint64_t& cut) {
  constexpr std::size_t kSector = 512;
  static_assert(kCompareStep % kSector == 0);
  std::uint8_t* scratch = pieces_.idleScratch();
  cut = end;
  for (std::uint64_t at = 0; at < end; at += kCompareStep) {
    const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(end - at, kCompareStep));
    std::size_t got = 0;
    if (IoStatus read = files_.readFullyAt(file_, scratch, step, at, got); !read) return read;
    const std::uint8_t* ours = data_ + at;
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
void WriteBackRun::answerEndingSignal(ProgressMeter* progress) {
  if (answered_ || !hold_.endingWaits()) return;
  answered_ = true;
  if (console_.progress != nullptr) {
    if (progress != nullptr) progress->finish();
    reportFinishingBeforeEnding(Console{console_.out, console_.progress, nullptr});
  }
}

/// Syncs the file. The sync of a large file can take seconds, the bar has
/// gone by then, and a Ctrl+C meanwhile would meet silence: where there is a
/// helper the sync runs there, and the signals are looked at while it is
/// waited for.
IoStatus WriteBackRun::syncAnswering() {
  QuietWorker* helper = pieces_.idleHelper();
  if (helper == nullptr || answered_ || console_.progress == nullptr)
    return files_.syncToDisk(file_);
  struct Sync {
    FileAccess* files;
    BufferedStream* file;
    IoStatus status;
  } sync{&files_, &file_, {}};
  helper->start([](void* context) {
    auto* job = static_cast<Sync*>(context);
    job->status = job->files->syncToDisk(*job->file);
  }, &sync);
  constexpr int kLookEvery = 50;  // milliseconds, soon enough to seem at once
  while (!helper->waitFor(kLookEvery)) answerEndingSignal(nullptr);
  return sync.status;
}

/// Writes the original bytes back over the first `written` bytes of the
/// file, from the end toward the start, so that at any failure the
/// converted bytes that remain all lie before `convertedEnd`. Only bytes that
/// still hold what was written go back: each piece is read and compared
/// first, and bytes another program has put there since stay as they are
/// (`foreign` counts them).
IoStatus WriteBackRun::restore(std::uint64_t written, std::uint64_t& convertedEnd,
                               std::uint64_t& foreign) {
  const std::int32_t inverse = inverseValue(operation_, value_);
  convertedEnd = written;
  while (convertedEnd > 0) {
    std::uint64_t start = convertedEnd > kFilePiece ? convertedEnd - kFilePiece : 0;
    auto piece = static_cast<std::size_t>(convertedEnd - start);
    IoStatus failure;
    WriteOutcome held = compareWithFile(files_, file_, data_ + start, start, piece,
                                        pieces_.idleScratch(), failure);
    if (held == WriteOutcome::ReadFailed) return failure;
    if (held == WriteOutcome::Changed) {
      if (IoStatus status = putBackWhereWritten(start, piece, inverse, foreign); !status)
        return status;
    } else {
      transformBytes(data_ + start, piece, operation_, inverse);
      std::size_t took = 0;
      if (IoStatus status = files_.writeFullyAt(file_, data_ + start, piece, start, took);
          !status)
        return status;
    }
    convertedEnd = start;
  }
  // Put back is only certain once it is on the disk.
  IoStatus synced = files_.syncToDisk(file_);
  if (!synced) convertedEnd = written;
  return synced;
}

/// Puts the original back over those of the `size` bytes at `start` that
/// still hold what was written there, a run at a time, and counts the others
/// in `foreign`: they are another program's now.
IoStatus WriteBackRun::putBackWhereWritten(std::uint64_t start, std::size_t size,
                                           std::int32_t inverse, std::uint64_t& foreign) {
  std::uint8_t* scratch = pieces_.idleScratch();
  for (std::size_t at = 0; at < size; at += kCompareStep) {
    const std::size_t step = std::min(size - at, kCompareStep);
    std::size_t got = 0;
    if (IoStatus read = files_.readFullyAt(file_, scratch, step, start + at, got); !read)
      return read;
    foreign += step - got;  // past the file's end: nothing there to put back
    std::uint8_t* ours = data_ + start + at;
    for (std::size_t i = 0; i < got;) {
      if (scratch[i] != ours[i]) {
        ++foreign;
        ++i;
        continue;
      }
      std::size_t run = i + 1;
      while (run < got && scratch[run] == ours[run]) ++run;
      transformBytes(ours + i, run - i, operation_, inverse);
      std::size_t took = 0;
      if (IoStatus status = files_.writeFullyAt(file_, ours + i, run - i, start + at + i, took);
          !status)
        return status;
      i = run;
    }
  }
  return {};
}

}  // namespace

ReadBackRoom ReadBackRoom::takeFor(std::uint64_t length) {
  ReadBackRoom room;
  const auto first = static_cast<std::size_t>(length < kCompareStep ? length : kCompareStep);
  room.steps[0].reset(new (std::nothrow) std::uint8_t[first > 0 ? first : 1]);
  // Room for a second helper where there are pieces and processors for it;
  // without it the write-back has one helper, not two.
  if (length > 2 * kFilePiece && usableThreads(3) >= 3)
    room.steps[1].reset(new (std::nothrow) std::uint8_t[kCompareStep]);
  return room;
}

ConversionResult writeBack(Loaded& loaded, Operation operation, std::int32_t value,
                           ReadBackRoom room, FileAccess& files, Console console,
                           WriteRecord& record) {
  // A file of more than one piece has the next piece compared and converted
  // beside the write of the one before; with processors to spare (the room
  // has a second step then), two helpers share it, so the write never waits.
  PiecePipeline pieces(files, std::move(room), loaded.data, loaded.length, operation, value);
  // Held from the announcement on: once "data write" is shown the file is
  // written whole (or put back as it was), and a signal takes effect only
  // after it is closed.
  InterruptHold hold;
  printText(console, "data write\n");
  if (!loaded.update) {
    reportOpenError(console, loaded.update.status);
    return failed(console);
  }
  return WriteBackRun(loaded, operation, value, pieces, files, console, record, hold).run();
}
