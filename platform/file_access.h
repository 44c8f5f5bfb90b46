#pragma once

#include <cstddef>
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

/// What the file system says about an open file: which file it is, and the
/// marks that change whenever anyone changes it.
struct FileState {
  std::uint64_t device = 0;  ///< with `file`, which file this is
  std::uint64_t file = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  ///< content changed, nanoseconds since the epoch
  std::int64_t changed = 0;   ///< content or attributes changed, likewise
  std::uint64_t stored = 0;   ///< bytes the disk holds for it; below `size` when sparse

  bool sameFileAs(const FileState& other) const {
    return device == other.device && file == other.file;
  }
  /// True when nothing has changed the file between the two looks.
  bool unchangedSince(const FileState& earlier) const {
    return sameFileAs(earlier) && size == earlier.size && modified == earlier.modified &&
           changed == earlier.changed;
  }
};

/// The file operations the conversion needs beyond the standard streams. The
/// platform provides the real ones; tests hand in their own to make files
/// fail, or change under the conversion, in ways real disks and users rarely
/// do on cue. Each failure comes back with the error number of the call that
/// failed. A call cut short by a signal says so (EINTR) and is made again by
/// the caller.
class FileAccess {
 public:
  virtual ~FileAccess() = default;

  /// Opens an existing regular file for reading in binary mode. Refused when
  /// it cannot be opened or is not a regular file; never waits on a FIFO or
  /// device.
  virtual OpenedFile openForReading(const std::string& path) = 0;

  /// Opens an existing regular file for writing without cutting it, so its
  /// old content stays until it is overwritten. Refused when it cannot be
  /// opened so or is not a regular file.
  virtual OpenedFile openForUpdate(const std::string& path) = 0;

  /// What the file system says about the file open as `file` (not about
  /// whatever its path names now).
  virtual IoStatus stateOf(BufferedStream& file, FileState& state) = 0;

  /// The largest file this process may write (its file-size limit).
  virtual std::uint64_t fileSizeLimit() = 0;

  /// Makes the disk hold room for `length` bytes of the file before it is
  /// overwritten, so a sparse file cannot run out of space halfway. Done at
  /// once where the disk already holds every one of those bytes. Fails with
  /// EOPNOTSUPP where the file system cannot reserve.
  virtual IoStatus reserveSpace(BufferedStream& file, std::uint64_t length) = 0;

  /// One write of up to `size` bytes from `data` at `offset`, straight to the
  /// file (past the stream's buffer); `written` tells how many it took,
  /// which may be fewer.
  virtual IoStatus writeAt(BufferedStream& file, const std::uint8_t* data, std::size_t size,
                           std::uint64_t offset, std::size_t& written) = 0;

  /// Cuts the file to `length` bytes.
  virtual IoStatus cutToLength(BufferedStream& file, std::uint64_t length) = 0;

  /// Commits the file's written data to the disk.
  virtual IoStatus syncToDisk(BufferedStream& file) = 0;

  /// Closes the file. Interrupted still means closed: the descriptor is gone
  /// either way, and it is never closed twice.
  virtual IoStatus close(BufferedStream& file) { return file.close(); }
};

/// This platform's file operations.
FileAccess& platformFileAccess();
