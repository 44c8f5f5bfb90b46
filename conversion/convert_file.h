#pragma once

#include <cstdint>
#include <string>

#include "conversion/console_report.h"
#include "conversion/data_buffer.h"
#include "conversion/failure_code.h"
#include "conversion/operation.h"
#include "platform/file_access.h"
#include "platform/state_folder.h"

/// How a conversion ended: converted, or the code of the failure report it
/// has already printed.
struct ConversionResult {
  FailureCode failureCode = Converted;
  explicit operator bool() const { return failureCode == Converted; }
};

/// Rewrites the file at `path` in place with every byte converted by
/// `operation` and `value`, announcing each phase on the console.
///
/// The file is read through twice (once to measure it, once to load it) and
/// written back only when both passes read it whole and alike; otherwise, or
/// when it cannot be opened, the failure is reported (codes 03 to 05) and the
/// file keeps its content. When no memory can be had for the file image,
/// which is taken from `memory`, that is reported and the result is NoMemory.
/// Before the first byte is overwritten a repair record goes to `state`; it
/// is removed once the file is whole again, converted or as it was. The file
/// is reached through `files`; the progress of a long pass shows on the
/// console's progress terminal. All of them come from main.
ConversionResult convertFile(const std::string& path, Operation operation, std::int32_t value,
                             FileAccess& files, Console console, HeapInterface& memory,
                             StateFolder& state);
