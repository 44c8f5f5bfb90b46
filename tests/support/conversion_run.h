#pragma once

#include <cstdint>
#include <string>

#include "conversion/convert_file.h"
#include "tests/support/captured_console.h"

/// How a conversion ended, and what it printed on each of the console's
/// streams.
struct ConversionOutcome {
  ConversionResult result;
  std::string out;
  std::string err;
};

/// Converts the file at `path` by `operation` and `value` through `files`,
/// its image taken from `memory` and its repair record kept in `state`, on a
/// console captured for the test (no progress is drawn).
inline ConversionOutcome runConversion(const std::string& path, Operation operation,
                                       std::int32_t value, FileAccess& files,
                                       HeapInterface& memory = systemHeap(),
                                       StateFolder& state = platformStateFolder()) {
  CapturedConsole console;
  ConversionResult result =
      convertFile(path, operation, value, files, console.console(), memory, state);
  return {result, console.out(), console.err()};
}
