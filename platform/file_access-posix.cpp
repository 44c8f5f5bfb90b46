#include "platform/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

/// Opens `path` without waiting for a FIFO's other end or a device, and keeps
/// it only when it is a regular file.
int openRegularFile(const std::string& path, int access) {
  int fd = ::open(path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat status;
  int reason = 0;
  if (::fstat(fd, &status) != 0)
    reason = errno;
  else if (!S_ISREG(status.st_mode))
    reason = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
  if (reason != 0) {
    ::close(fd);
    errno = reason;
    return -1;
  }
  // Regular files never block; clear the flag so the stream sees a plain file.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    int reason = errno;
    ::close(fd);
    errno = reason;
    return -1;
  }
  return fd;
}

OpenedFile openStream(const std::string& path, int access, const char* mode) {
  int fd = openRegularFile(path, access);
  if (fd < 0) return OpenedFile::refused(IoStatus::lastFailure());
  std::FILE* stream = ::fdopen(fd, mode);
  if (stream == nullptr) {
    IoStatus why = IoStatus::lastFailure();
    ::close(fd);
    return OpenedFile::refused(why);
  }
  return {std::make_unique<BufferedStream>(stream), {}};
}

IoStatus statusOf(int result) { return result == 0 ? IoStatus() : IoStatus::lastFailure(); }

/// `length` as a file offset; false when it cannot be one.
bool asOffset(std::uint64_t length, off_t& offset) {
  if (length > static_cast<std::uint64_t>(INT64_MAX)) return false;
  offset = static_cast<off_t>(length);
  return true;
}

class PosixFileAccess : public FileAccess {
 public:
  OpenedFile openForReading(const std::string& path) override {
    OpenedFile opened = openStream(path, O_RDONLY, "rb");
    if (opened) ::posix_fadvise(fileno(opened.file->stream()), 0, 0, POSIX_FADV_SEQUENTIAL);
    return opened;
  }

  OpenedFile openForUpdate(const std::string& path) override {
    // No O_TRUNC: until the new bytes are written the old ones stay.
    return openStream(path, O_WRONLY, "wb");
  }

  std::uint64_t sizeHint(BufferedStream& file) override {
    struct stat status;
    if (::fstat(fileno(file.stream()), &status) != 0) return 0;
    return static_cast<std::uint64_t>(status.st_size);
  }

  IoStatus reserveSpace(BufferedStream& file, std::uint64_t length) override {
    off_t offset;
    if (length == 0) return {};
    if (!asOffset(length, offset)) return IoStatus::failure(EFBIG);
    // The plain system call: the library's fallback would rewrite blocks
    // through a descriptor we opened for writing only.
    if (::fallocate(fileno(file.stream()), 0, 0, offset) == 0) return {};
    if (errno == EOPNOTSUPP || errno == ENOSYS) return {};
    return IoStatus::lastFailure();
  }

  IoStatus cutToLength(BufferedStream& file, std::uint64_t length) override {
    off_t offset;
    if (!asOffset(length, offset)) return IoStatus::failure(EFBIG);
    return statusOf(::ftruncate(fileno(file.stream()), offset));
  }

  IoStatus syncToDisk(BufferedStream& file) override {
    return statusOf(::fsync(fileno(file.stream())));
  }
};

}  // namespace

FileAccess& platformFileAccess() {
  static PosixFileAccess access;
  return access;
}
