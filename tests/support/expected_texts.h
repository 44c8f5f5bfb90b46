#pragma once

#include <string>
#include <string_view>

// What byteturn is expected to print, written out in UTF-8 apart from the
// program so that a wrong text in the program shows as a difference.
namespace expected {

std::string banner();
std::string credits();
std::string operationPrompt();
std::string valuePrompt();
std::string invalidData();
std::string dialogTitleLine();
std::string fileFailure(int code);
/// Phase lines from the start of the conversion up to and including `last`.
std::string phasesThrough(std::string_view last);
std::string allPhases();
std::string completion();

// Standard error lines, each with its line feed.
std::string choiceError(const std::string& reason);
std::string openError(const std::string& reason);
std::string lookError(const std::string& reason);
std::string readError(const std::string& reason);
std::string writeError(const std::string& reason);
std::string sparseUnreserved();
std::string fileReplaced();
std::string changedWhileLoading();
std::string changedAfterLoading();
/// What another program did once some of the file was written: "edited",
/// "cut" (to `length` bytes), "appended", "removed" or "replaced".
std::string changedWhileWriting(std::string_view what, unsigned long long length = 0);
/// The file put back; with `theirsKept`, with another program's change in it.
std::string restored(bool theirsKept = false);
std::string convertedBeforeEnding();
std::string restoreFailed(const std::string& reason, unsigned long long convertedEnd);
std::string storageUnconfirmed(bool putBackAtNextStart = true);
std::string memoryUnavailable();
// The repair record and the repair at the start.
std::string recordUnavailable(const std::string& reason);
std::string repaired(const std::string& path);
std::string recordMismatch(const std::string& recordPath);
std::string recordDamaged(const std::string& recordPath);
std::string recordNotRemoved(const std::string& reason, const std::string& recordPath);
std::string recordUnreadable(const std::string& reason, const std::string& recordPath);
std::string recordsPassedOver(const std::string& folderPath);
std::string repairFailed(const std::string& reason, const std::string& path);
std::string repairPending(const std::string& recordPath);
/// The causes of a state folder not the user's alone, and of a file another
/// run holds, as the lines above carry them.
std::string notOwnAlone();
std::string heldByAnotherRun();
/// The refusal of a setuid or setgid copy.
std::string otherUsersRights();

/// Everything a run prints up to the dialog title line, for operation 0 or 1.
std::string transcriptUntilDialog(int operation);
/// A complement run on the file `name`, from the banner through `lastPhase`.
std::string complementRunThrough(const std::string& name, std::string_view lastPhase);

}  // namespace expected

/// `utf8` in the console charset named by `charset` ("UTF-8" or "CP932"),
/// converted by iconv.
std::string inConsoleCharset(const std::string& utf8, const std::string& charset);
