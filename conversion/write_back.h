#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "conversion/console_report.h"
#include "conversion/convert_file.h"
#include "conversion/operation.h"
#include "conversion/write_record.h"
#include "platform/file_access.h"

/// The room the write-back reads the file back into, a step at a time. It is
/// taken with the block the file is loaded into, so that the write-back needs
/// no memory once its first byte is out: a step for each part the next piece
/// is prepared in, the second only where there are pieces and processors for
/// a second helper.
struct ReadBackRoom {
  std::array<std::unique_ptr<std::uint8_t[]>, 2> steps;

  /// The room for a file of `length` bytes; without its first step when
  /// there is no memory for it.
  static ReadBackRoom takeFor(std::uint64_t length);
  explicit operator bool() const { return steps[0] != nullptr; }
};

/// What the loading hands on to the write-back: the file, opened for it before
/// the loading stream was closed (its refusal is reported once "data write" is
/// shown), and the bytes loaded from it.
struct Loaded {
  const std::string& path;  ///< the path the user chose, which must still name the file
  const FileState& first;   ///< the file as the first open found it
  OpenedFile update;
  std::uint8_t* data = nullptr;
  std::uint64_t length = 0;
};

/// Overwrites the loaded file with its bytes converted by `operation` and
/// `value`, on the disk, from "data write" on. Checks first, through the
/// descriptor it writes with, that it is the file that was loaded and that
/// nobody changed it; then each piece of the file is read again and compared
/// with what was loaded just before it is overwritten. A failure or a change
/// found midway puts back what went out, and the failure report (code 05)
/// says what the file holds. `record` is stored before the first byte and
/// removed once the file is whole again.
ConversionResult writeBack(Loaded& loaded, Operation operation, std::int32_t value,
                           ReadBackRoom room, FileAccess& files, Console console,
                           WriteRecord& record);
