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
  static OpenedFile refused(IoStatus failure) { return {nullptr, failure}; }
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
  std::uint64_t links = 1;    ///< names it has; 0 once deleted while open
  bool outlastsPowerCut = true;  ///< false where it is kept in memory only (tmpfs)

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
/// failed. No call is ever reported as cut short by a signal: the platform
/// makes it again itself.
class FileAccess {
 public:
  virtual ~FileAccess() = default;

  /// Opens an existing regular file for reading in binary mode. Refused when
  /// it cannot be opened or is not a regular file; never waits on a FIFO or
  /// device.
  virtual OpenedFile openForReading(const std::string& path) = 0;

  /// Opens for reading and writing the very file that `loaded` is open on,
  /// without cutting it: not whatever `path` names by now, where a FIFO or a
  /// device may have been put. Only where the system cannot reopen an open
  /// file does it go back to `path`, and then the caller's identity check
  /// tells another file apart. Refused when the file cannot be written.
  virtual OpenedFile reopenForUpdate(BufferedStream& loaded, const std::string& path) = 0;

  /// What the file system says about the file open as `file` (not about
  /// whatever its path names now).
  virtual IoStatus stateOf(BufferedStream& file, FileState& state) = 0;

  /// Holds the file open as `file` against every other run of byteturn (and
  /// any program that locks it the same way) until `hold` is let go, however
  /// many streams are opened and closed on the file meanwhile; a run that is
  /// killed lets go with it. Fails with IoStatus::kHeldByAnotherRun while
  /// another holds it, and with the system's reason where the file system
  /// has no such hold; `hold` is then empty.
  virtual IoStatus holdAgainstOtherRuns(BufferedStream& file, std::shared_ptr<void>& hold) = 0;

  /// What the file system says about the file `path` names now, following
  /// symbolic links, without opening it (opening a device can act).
  virtual IoStatus stateAtPath(const std::string& path, FileState& state) = 0;

  /// The largest file this process may write (its file-size limit).
  virtual std::uint64_t fileSizeLimit() = 0;

  /// Makes the disk hold room for `length` bytes of the file before it is
  /// overwritten, so a sparse file cannot run out of space halfway. Done at
  /// once where the disk already holds every one of those bytes. Where the
  /// file system writes overwritten blocks anew (copy-on-write), also makes
  /// sure of room for the new copy, or fails with ENOSPC. Fails with
  /// EOPNOTSUPP where the file system cannot reserve.
  virtual IoStatus reserveSpace(BufferedStream& file, std::uint64_t length) = 0;

  /// Reads `size` bytes at `offset` straight from the file into `into`
  /// (past the stream's buffer); `read` tells how many came, fewer only
  /// where the file ends first.
  virtual IoStatus readFullyAt(BufferedStream& file, std::uint8_t* into, std::size_t size,
                               std::uint64_t offset, std::size_t& read) = 0;

  /// Writes all `size` bytes from `data` at `offset`, straight to the file;
  /// `written` tells how many the file took, all of them when done. A disk
  /// that takes nothing more fails with ENOSPC.
  virtual IoStatus writeFullyAt(BufferedStream& file, const std::uint8_t* data, std::size_t size,
                                std::uint64_t offset, std::size_t& written) = 0;

  /// Cuts the file to `length` bytes.
  virtual IoStatus cutToLength(BufferedStream& file, std::uint64_t length) = 0;

  /// Commits the file's written data to the disk.
  virtual IoStatus syncToDisk(BufferedStream& file) = 0;

  /// Closes the file. A close cut short by a signal still closed it: the
  /// descriptor is gone either way and is never closed twice, so that is
  /// done, not a failure.
  virtual IoStatus close(BufferedStream& file) = 0;
};

/// This platform's file operations.
FileAccess& platformFileAccess();
