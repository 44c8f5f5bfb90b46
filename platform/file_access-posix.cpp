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

std::unique_ptr<BufferedStream> openStream(const std::string& path, int access, const char* mode) {
  int fd = openRegularFile(path, access);
  if (fd < 0) return nullptr;
  std::FILE* stream = ::fdopen(fd, mode);
  if (stream == nullptr) {
    int reason = errno;
    ::close(fd);
    errno = reason;
    return nullptr;
  }
  return std::make_unique<BufferedStream>(stream);
}

/// `length` as a file offset; false (errno EFBIG) when it cannot be one.
bool asOffset(std::uint64_t length, off_t& offset) {
  if (length > static_cast<std::uint64_t>(INT64_MAX)) {
    errno = EFBIG;
    return false;
  }
  offset = static_cast<off_t>(length);
  return true;
}

class PosixFileAccess : public FileAccess {
 public:
  std::unique_ptr<BufferedStream> openForReading(const std::string& path) override {
    auto file = openStream(path, O_RDONLY, "rb");
    if (file) ::posix_fadvise(fileno(file->stream()), 0, 0, POSIX_FADV_SEQUENTIAL);
    return file;
  }

  std::unique_ptr<BufferedStream> openForUpdate(const std::string& path) override {
    // No O_TRUNC: until the new bytes are written the old ones stay.
    return openStream(path, O_WRONLY, "wb");
  }

  std::uint64_t sizeHint(BufferedStream& file) override {
    struct stat status;
    if (::fstat(fileno(file.stream()), &status) != 0) return 0;
    return static_cast<std::uint64_t>(status.st_size);
  }

  bool reserveSpace(BufferedStream& file, std::uint64_t length) override {
    off_t offset;
    if (length == 0) return true;
    if (!asOffset(length, offset)) return false;
    // The plain system call: the library's fallback would rewrite blocks
    // through a descriptor we opened for writing only.
    if (::fallocate(fileno(file.stream()), 0, 0, offset) == 0) return true;
    return errno == EOPNOTSUPP || errno == ENOSYS;
  }

  bool cutToLength(BufferedStream& file, std::uint64_t length) override {
    off_t offset;
    return asOffset(length, offset) && ::ftruncate(fileno(file.stream()), offset) == 0;
  }

  bool syncToDisk(BufferedStream& file) override { return ::fsync(fileno(file.stream())) == 0; }
};

}  // namespace

FileAccess& platformFileAccess() {
  static PosixFileAccess access;
  return access;
}
