#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/buffered_stream.h"
#include "platform/io_status.h"

/// A file just opened, or why it could not be.
struct OpenedFile {
  std::unique_ptr<BufferedStream> file;  ///< null when it could not be opened
  IoStatus status;                       ///< the open's failure, taken at the call

  explicit operator bool() const { return file != nullptr; }
  static OpenedFile refused(IoStatus why) { return {nullptr, why}; }
};

/// The file operations the conversion needs beyond the standard streams. The
/// platform provides the real ones; tests hand in their own to make files
/// fail in ways real disks rarely do. Each failure comes back with the error
/// number of the call that failed.
class FileAccess {
 public:
  virtual ~FileAccess() = default;

  /// Opens an existing regular file for reading in binary mode. Refused when
  /// it cannot be opened or is not a regular file; never waits on a FIFO or
  /// device.
  virtual OpenedFile openForReading(const std::string& path) = 0;

  /// Opens an existing regular file for writing in binary mode without
  /// cutting it, so its old content stays until it is overwritten. Refused
  /// when it cannot be opened so or is not a regular file.
  virtual OpenedFile openForUpdate(const std::string& path) = 0;

  /// The size the file system reports for an open file, 0 when it cannot
  /// tell. Only for showing progress: the conversion measures by reading.
  virtual std::uint64_t sizeHint(BufferedStream& file) = 0;

  /// Makes the disk hold room for `length` bytes of the file before it is
  /// overwritten, so a sparse file cannot run out of space halfway. Done
  /// where the file system has no such notion.
  virtual IoStatus reserveSpace(BufferedStream& file, std::uint64_t length) = 0;

  /// Cuts the file, already flushed, to `length` bytes.
  virtual IoStatus cutToLength(BufferedStream& file, std::uint64_t length) = 0;

  /// Commits the file's flushed data to the disk.
  virtual IoStatus syncToDisk(BufferedStream& file) = 0;
};

/// This platform's file operations.
FileAccess& platformFileAccess();
