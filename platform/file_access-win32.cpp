#include "platform/file_access.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>

namespace {

/// The last Windows error as an errno value, so reports read as on any
/// other stream.
IoStatus lastWindowsFailure() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: return IoStatus::failure(ENOENT);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_WRITE_PROTECT: return IoStatus::failure(EACCES);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return IoStatus::failure(ENOSPC);
    default: return IoStatus::failure(EIO);
  }
}

/// Opens an existing regular file: a directory cannot be opened this way,
/// and devices and pipes are refused by their type, before any read.
OpenedFile openRegularFile(const std::string& path, DWORD access, int flags, const char* mode) {
  HANDLE handle = CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return OpenedFile::refused(lastWindowsFailure());
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return OpenedFile::refused(IoStatus::failure(EINVAL));
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
  if (fd < 0) {
    IoStatus why = IoStatus::lastFailure();
    CloseHandle(handle);
    return OpenedFile::refused(why);
  }
  std::FILE* stream = _fdopen(fd, mode);
  if (stream == nullptr) {
    IoStatus why = IoStatus::lastFailure();
    _close(fd);
    return OpenedFile::refused(why);
  }
  return {std::make_unique<BufferedStream>(stream), {}};
}

class Win32FileAccess : public FileAccess {
 public:
  OpenedFile openForReading(const std::string& path) override {
    return openRegularFile(path, GENERIC_READ, _O_RDONLY, "rb");
  }

  // OPEN_EXISTING never cuts the file: the old bytes stay until overwritten.
  OpenedFile openForUpdate(const std::string& path) override {
    return openRegularFile(path, GENERIC_WRITE, _O_WRONLY, "wb");
  }

  std::uint64_t sizeHint(BufferedStream& file) override {
    long long length = _filelengthi64(_fileno(file.stream()));
    return length < 0 ? 0 : static_cast<std::uint64_t>(length);
  }

  // Files here are not sparse unless made so; there is nothing to reserve.
  IoStatus reserveSpace(BufferedStream&, std::uint64_t) override { return {}; }

  IoStatus cutToLength(BufferedStream& file, std::uint64_t length) override {
    errno_t result = _chsize_s(_fileno(file.stream()), static_cast<long long>(length));
    return result == 0 ? IoStatus() : IoStatus::failure(result);
  }

  IoStatus syncToDisk(BufferedStream& file) override {
    return _commit(_fileno(file.stream())) == 0 ? IoStatus() : IoStatus::lastFailure();
  }
};

}  // namespace

FileAccess& platformFileAccess() {
  static Win32FileAccess access;
  return access;
}
