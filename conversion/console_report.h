#pragma once

#include <string_view>

/// The codes of the failure reports; each is also the exit status of the run
/// that printed it.
enum FailureCode : int {
  InvalidData = 1,        ///< the operation or value answer is not usable
  NoFileChosen = 2,       ///< the dialog gave no file
  FirstOpenFailed = 3,    ///< measuring: the file could not be opened or read
  SecondOpenFailed = 4,   ///< loading: the file could not be opened or read, or it changed
  WriteOpenFailed = 5,    ///< writing back: the file could not be opened or written
  MemoryUnavailable = 6,  ///< no block for the file image could be had
};

/// Writes `text` to standard output as it is and flushes it, so it is on the
/// console before anything else happens.
void printText(std::string_view text);

/// The file failure report with `code` as two digits, on standard output.
void reportFileFailure(int code);

/// Why the last read failed, on standard error (errno's description).
void reportReadError();

/// Why the last write, flush, cut, sync or close failed, on standard error.
void reportWriteError();

/// On standard error: the file changed between measuring and loading.
void reportFileChanged();

/// On standard error: no memory for the file image.
void reportMemoryUnavailable();
