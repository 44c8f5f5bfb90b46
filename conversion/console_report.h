#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "conversion/failure_code.h"
#include "platform/io_status.h"

/// Where the console texts go: the transcript to `out`, the causes of
/// failures to `err`. The standard streams unless a caller says otherwise.
/// The progress of a long pass is drawn on `progress`, which is also where
/// an interrupt held through the write is acknowledged at once; nowhere when
/// it is null.
struct Console {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  std::FILE* progress = nullptr;
};

/// The console of a run: the standard streams, with the progress on standard
/// error where that is a terminal.
Console standardConsole();

/// Writes `text` to the console's output as it is and flushes it, so it is
/// there before anything else happens.
void printText(Console console, std::string_view text);

/// The file failure report with `code` as two digits, on the console's output.
void reportFileFailure(Console console, FailureCode code);

// The rest go to the console's error stream, each as one line.

/// Why the file could not be opened.
void reportOpenError(Console console, IoStatus failure);

/// Why the file could not be looked at: which file it is, its length and
/// the marks that change with it, through the open file or the path.
void reportLookError(Console console, IoStatus failure);

/// Why the dialog gave no choice, where it was not that the user cancelled.
void reportChoiceError(Console console, IoStatus failure);

/// Why a read failed.
void reportReadError(Console console, IoStatus failure);

/// Why a write, reservation, cut, sync or close failed.
void reportWriteError(Console console, IoStatus failure);

/// The file is sparse and its room cannot be reserved, so nothing was written.
void reportSparseFileUnreserved(Console console);

/// The path now names another file than the one first opened.
void reportFileReplaced(Console console);

/// Someone else changed the file while it was being read, or after.
enum class ChangeSeen { WhileLoading, AfterLoading };
void reportFileChanged(Console console, ChangeSeen when);

/// What another program did to the file once some of it had been written:
/// changed bytes in it, cut it (to `length` bytes), wrote past its end, or
/// took it away from the path (deleted it, or moved it and put another file
/// there). Said in place of the change report for a file nothing was written
/// to, since the restore that follows undoes what was.
enum class WriteChange { Edited, Cut, Appended, Removed, Replaced };
void reportChangedWhileWriting(Console console, WriteChange change, std::uint64_t length = 0);

/// The file system cannot lock the file: the run goes on without shutting
/// other runs out of it.
void reportUnheld(Console console, IoStatus failure);

/// An interrupt arrived during the write: the file is finished first.
void reportFinishingBeforeEnding(Console console);

/// A write failed midway, or the file was found changed, and what had gone
/// out was written back as it was. With `theirsKept`, another program's
/// bytes are in the file too: left as they are, so it is not as it was.
void reportFileRestored(Console console, bool theirsKept = false);

/// A held interrupt ends the run now, without the completion lines: the file
/// was converted whole first.
void reportConvertedBeforeEnding(Console console);

/// Writing the old bytes back failed too: converted data remains within the
/// first `convertedEnd` bytes, and everything after them is as it was.
void reportRestoreFailed(Console console, IoStatus failure, std::uint64_t convertedEnd);

/// Every byte went out but the cut, sync or close that confirms it failed.
/// With a repair record kept for it, the next start puts the file back as it
/// was; without, converting again would convert it twice.
void reportStorageUnconfirmed(Console console, bool putBackAtNextStart);

/// No memory for the file image (or anything else the run needs).
void reportMemoryUnavailable(Console console = {});

/// The run has another user's or group's rights than its starter's (a setuid
/// or setgid copy): nothing is done, and it ends with this status.
inline constexpr int kOtherUsersRightsStatus = 77;
void reportOtherUsersRights(Console console = {});

// The repair record and the repair at the start.

/// No repair record could be written: the write goes on without one.
void reportRecordUnavailable(Console console, IoStatus failure);

/// The file is converted but its record stays: the next start would undo it.
void reportRecordNotRemoved(Console console, IoStatus failure, const std::string& recordPath);

/// An interrupted conversion of the file at `path` was undone.
void reportRepaired(Console console, const std::string& path);

/// The file was put back but its record could not be removed.
void reportRepairedRecordLeft(Console console, IoStatus failure, const std::string& recordPath);

/// The file no longer matches its record; neither was touched.
void reportRecordMismatch(Console console, const std::string& recordPath);

/// The record cannot be read, or is not a whole record; neither it nor any
/// file was touched.
void reportRecordUnreadable(Console console, IoStatus failure, const std::string& recordPath);
void reportRecordDamaged(Console console, const std::string& recordPath);

/// The state folder holds entries named as records that are not the user's
/// own; they were left alone.
void reportRecordsPassedOver(Console console, const std::string& folderPath);

/// The chosen file has a record of an earlier conversion that could not be
/// acted on, so it is not converted.
void reportRepairPending(Console console, const std::string& recordPath);

/// Putting the file at `path` back failed; its record stays for the next start.
void reportRepairFailed(Console console, IoStatus failure, const std::string& path);
