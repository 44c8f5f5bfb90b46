#include "platform/file_access.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>

namespace {

/// errno for the last Windows error, so reports read as on any other stream.
void setErrnoFromLastError() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: errno = ENOENT; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_WRITE_PROTECT: errno = EACCES; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
    default: errno = EIO; break;
  }
}

/// Opens an existing regular file: a directory cannot be opened this way,
/// and devices and pipes are refused by their type, before any read.
std::unique_ptr<BufferedStream> openRegularFile(const std::string& path, DWORD access, int flags,
                                          const char* mode) {
  HANDLE handle = CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    setErrnoFromLastError();
    return nullptr;
  }
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    errno = EINVAL;
    return nullptr;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* stream = _fdopen(fd, mode);
  if (stream == nullptr) {
    _close(fd);
    return nullptr;
  }
  return std::make_unique<BufferedStream>(stream);
}

class Win32FileAccess : public FileAccess {
 public:
  std::unique_ptr<BufferedStream> openForReading(const std::string& path) override {
    return openRegularFile(path, GENERIC_READ, _O_RDONLY, "rb");
  }

  // OPEN_EXISTING never cuts the file: the old bytes stay until overwritten.
  std::unique_ptr<BufferedStream> openForUpdate(const std::string& path) override {
    return openRegularFile(path, GENERIC_WRITE, _O_WRONLY, "wb");
  }

  std::uint64_t sizeHint(BufferedStream& file) override {
    long long length = _filelengthi64(_fileno(file.stream()));
    return length < 0 ? 0 : static_cast<std::uint64_t>(length);
  }

  // Files here are not sparse unless made so; there is nothing to reserve.
  bool reserveSpace(BufferedStream&, std::uint64_t) override { return true; }

  bool cutToLength(BufferedStream& file, std::uint64_t length) override {
    errno_t result = _chsize_s(_fileno(file.stream()), static_cast<long long>(length));
    if (result != 0) errno = result;
    return result == 0;
  }

  bool syncToDisk(BufferedStream& file) override { return _commit(_fileno(file.stream())) == 0; }
};

}  // namespace

FileAccess& platformFileAccess() {
  static Win32FileAccess access;
  return access;
}
