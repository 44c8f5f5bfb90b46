#pragma once

#include <cstdio>
#include <string_view>

#include "conversion/failure_code.h"
#include "platform/io_status.h"

/// Where the console texts go: the transcript to `out`, the causes of
/// failures to `err`. The standard streams unless a caller says otherwise.
struct Console {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};

/// Writes `text` to the console's output as it is and flushes it, so it is
/// there before anything else happens.
void printText(Console console, std::string_view text);

/// The file failure report with `code` as two digits, on the console's output.
void reportFileFailure(Console console, FailureCode code);

/// Why a read failed, on the console's error stream (the reason's description).
void reportReadError(Console console, IoStatus why);

/// Why a write, flush, cut, sync or close failed, on the console's error stream.
void reportWriteError(Console console, IoStatus why);

/// On the console's error stream: the file changed between measuring and loading.
void reportFileChanged(Console console);

/// On the console's error stream: no memory for the file image.
void reportMemoryUnavailable(Console console = {});
