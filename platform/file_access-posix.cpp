#include "platform/file_access.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <string>

#include "platform/again_after_signal-posix.h"
#include "platform/copy_on_write.h"

namespace {

IoStatus statusOf(int result) { return result == 0 ? IoStatus() : IoStatus::lastFailure(); }

int descriptor(BufferedStream& file) { return file.handle(); }

/// Opens `path` without waiting for a FIFO's other end or a device, and keeps
/// it only when it is a regular file. -1 with `failure` set otherwise.
int openRegularFile(const std::string& path, int access, IoStatus& failure) {
  int fd = again([&] { return ::open(path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
  if (fd < 0) {
    failure = IoStatus::lastFailure();
    return -1;
  }
  struct stat status;
  if (again([&] { return ::fstat(fd, &status); }) != 0)
    failure = IoStatus::lastFailure();
  else if (!S_ISREG(status.st_mode))
    failure = IoStatus::failure(S_ISDIR(status.st_mode) ? EISDIR : IoStatus::kNotRegularFile);
  // Regular files never block; clear the flag so the reads see a plain file.
  int flags = failure.ok() ? ::fcntl(fd, F_GETFL) : -1;
  if (failure.ok() && (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0))
    failure = IoStatus::lastFailure();
  if (!failure.ok()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

OpenedFile streamOver(int fd) { return {std::make_unique<BufferedStream>(fd), {}}; }

OpenedFile openStream(const std::string& path, int access) {
  IoStatus failure;
  int fd = openRegularFile(path, access, failure);
  if (fd < 0) return OpenedFile::refused(failure);
  return streamOver(fd);
}

/// `length` as a file offset; false when it cannot be one.
bool asOffset(std::uint64_t length, off_t& offset) {
  if (length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
  offset = static_cast<off_t>(length);
  return true;
}

std::int64_t nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

/// True when the disk already holds the first `length` bytes of the file: no
/// hole before `length`, and as many bytes stored as that. A file system that
/// cannot tell where holes are reports none, which the stored count catches
/// for a sparse file. The search moves the descriptor's offset, which the
/// positioned writes do not use.
bool holdsEveryByte(int fd, off_t length) {
  struct stat status;
  if (again([&] { return ::fstat(fd, &status); }) != 0) return false;
  if (static_cast<std::uint64_t>(status.st_blocks) * 512 < static_cast<std::uint64_t>(length))
    return false;
  off_t hole = ::lseek(fd, 0, SEEK_HOLE);
  return hole >= length;
}

class PosixFileAccess : public FileAccess {
 public:
  OpenedFile openForReading(const std::string& path) override {
    OpenedFile opened = openStream(path, O_RDONLY);
    if (opened) ::posix_fadvise(descriptor(*opened.file), 0, 0, POSIX_FADV_SEQUENTIAL);
    return opened;
  }

  OpenedFile reopenForUpdate(BufferedStream& loaded, const std::string& path) override {
    // No O_TRUNC: until the new bytes are written the old ones stay. The
    // descriptor's own entry opens the file it is open on, wherever its
    // names went; the permission to write is checked as for the path.
    const std::string self = "/proc/self/fd/" + std::to_string(descriptor(loaded));
    int fd = again([&] { return ::open(self.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC); });
    if (fd >= 0) return streamOver(fd);
    if (errno != ENOENT) return OpenedFile::refused(IoStatus::lastFailure());
    // No such entries on this system: the path, checked by the caller.
    return openStream(path, O_RDWR);
  }

  // A lock on the file itself, not a file in the state folder: every run
  // sees it, whatever its user or state folder, and it goes with a run that
  // is killed. It is taken through a descriptor of its own that shares the
  // stream's open file, so it outlasts the stream and every later open.
  IoStatus holdAgainstOtherRuns(BufferedStream& file, std::shared_ptr<void>& hold) override {
    hold.reset();
    int fd = again([&] { return ::fcntl(descriptor(file), F_DUPFD_CLOEXEC, 0); });
    if (fd < 0) return IoStatus::lastFailure();
    if (again([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
      IoStatus failure = errno == EWOULDBLOCK ? IoStatus::failure(IoStatus::kHeldByAnotherRun)
                                              : IoStatus::lastFailure();
      ::close(fd);
      return failure;
    }
    hold = std::shared_ptr<void>(new int(fd), [](void* held) {
      int* fd = static_cast<int*>(held);
      ::close(*fd);
      delete fd;
    });
    return {};
  }

  IoStatus stateOf(BufferedStream& file, FileState& state) override {
    struct stat status;
    if (again([&] { return ::fstat(descriptor(file), &status); }) != 0)
      return IoStatus::lastFailure();
    stateFrom(status, state);
    struct statfs kind;
    state.outlastsPowerCut = again([&] { return ::fstatfs(descriptor(file), &kind); }) != 0 ||
                             !keptInMemoryOnly(kind);
    return {};
  }

  IoStatus stateAtPath(const std::string& path, FileState& state) override {
    struct stat status;
    if (again([&] { return ::stat(path.c_str(), &status); }) != 0) return IoStatus::lastFailure();
    stateFrom(status, state);
    struct statfs kind;
    state.outlastsPowerCut =
        again([&] { return ::statfs(path.c_str(), &kind); }) != 0 || !keptInMemoryOnly(kind);
    return {};
  }

  /// A file system whose files are gone at a power cut. One that cannot be
  /// told is taken to last.
  static bool keptInMemoryOnly(const struct statfs& kind) {
    constexpr long kTmpfsMagic = 0x01021994;
    constexpr long kRamfsMagic = static_cast<long>(0x858458f6);
    return kind.f_type == kTmpfsMagic || kind.f_type == kRamfsMagic;
  }

  static void stateFrom(const struct stat& status, FileState& state) {
    state.device = static_cast<std::uint64_t>(status.st_dev);
    state.file = static_cast<std::uint64_t>(status.st_ino);
    state.size = static_cast<std::uint64_t>(status.st_size);
    state.modified = nanoseconds(status.st_mtim);
    state.changed = nanoseconds(status.st_ctim);
    state.stored = static_cast<std::uint64_t>(status.st_blocks) * 512;
    state.links = static_cast<std::uint64_t>(status.st_nlink);
  }

  std::uint64_t fileSizeLimit() override {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
      return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(limit.rlim_cur);
  }

  IoStatus reserveSpace(BufferedStream& file, std::uint64_t length) override {
    off_t offset;
    if (length == 0) return {};
    if (!asOffset(length, offset)) return IoStatus::failure(EFBIG);
    // A file system that writes overwritten blocks anew needs room for them
    // even where the file has no hole.
    if (IoStatus room = makeRoomForNewCopy(descriptor(file), length); !room) return room;
    if (holdsEveryByte(descriptor(file), offset)) return {};
    // The plain system call: the library's fallback would rewrite blocks
    // through a descriptor we opened for writing only.
    if (again([&] { return ::fallocate(descriptor(file), 0, 0, offset); }) == 0) return {};
    if (errno == ENOSYS) return IoStatus::failure(EOPNOTSUPP);
    return IoStatus::lastFailure();
  }

  IoStatus readFullyAt(BufferedStream& file, std::uint8_t* into, std::size_t size,
                       std::uint64_t offset, std::size_t& read) override {
    read = 0;
    while (read < size) {
      off_t at;
      if (!asOffset(offset + read, at)) return IoStatus::failure(EFBIG);
      ssize_t result =
          again([&] { return ::pread(descriptor(file), into + read, size - read, at); });
      if (result < 0) return IoStatus::lastFailure();
      if (result == 0) break;  // the file ends here
      read += static_cast<std::size_t>(result);
    }
    return {};
  }

  IoStatus writeFullyAt(BufferedStream& file, const std::uint8_t* data, std::size_t size,
                        std::uint64_t offset, std::size_t& written) override {
    written = 0;
    while (written < size) {
      off_t at;
      if (!asOffset(offset + written, at)) return IoStatus::failure(EFBIG);
      ssize_t result =
          again([&] { return ::pwrite(descriptor(file), data + written, size - written, at); });
      if (result < 0) return IoStatus::lastFailure();
      // A write that takes nothing would never end; the disk has no room.
      if (result == 0) return IoStatus::failure(ENOSPC);
      written += static_cast<std::size_t>(result);
    }
    return {};
  }

  IoStatus cutToLength(BufferedStream& file, std::uint64_t length) override {
    off_t offset;
    if (!asOffset(length, offset)) return IoStatus::failure(EFBIG);
    return statusOf(again([&] { return ::ftruncate(descriptor(file), offset); }));
  }

  IoStatus syncToDisk(BufferedStream& file) override {
    return statusOf(again([&] { return ::fsync(descriptor(file)); }));
  }

  IoStatus close(BufferedStream& file) override { return file.close(); }
};

}  // namespace

FileAccess& platformFileAccess() {
  static PosixFileAccess access;
  return access;
}
