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
    return OpenedFile::refused(IoStatus::failure(IoStatus::kNotRegularFile));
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

HANDLE handleOf(BufferedStream& file) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file.stream())));
}

std::uint64_t joined(DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; }

class Win32FileAccess : public FileAccess {
 public:
  OpenedFile openForReading(const std::string& path) override {
    return openRegularFile(path, GENERIC_READ, _O_RDONLY, "rb");
  }

  // OPEN_EXISTING never cuts the file: the old bytes stay until overwritten.
  OpenedFile openForUpdate(const std::string& path) override {
    return openRegularFile(path, GENERIC_WRITE, _O_WRONLY, "wb");
  }

  IoStatus stateOf(BufferedStream& file, FileState& state) override {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handleOf(file), &info)) return lastWindowsFailure();
    state.device = info.dwVolumeSerialNumber;
    state.file = joined(info.nFileIndexHigh, info.nFileIndexLow);
    state.size = joined(info.nFileSizeHigh, info.nFileSizeLow);
    // Windows keeps no change time here; the write time marks every write.
    state.modified = static_cast<std::int64_t>(
        joined(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime));
    state.changed = state.modified;
    state.stored = state.size;
    return {};
  }

  std::uint64_t fileSizeLimit() override { return UINT64_MAX; }

  // Files here are not sparse unless made so; there is nothing to reserve.
  IoStatus reserveSpace(BufferedStream&, std::uint64_t) override { return {}; }

  IoStatus writeAt(BufferedStream& file, const std::uint8_t* data, std::size_t size,
                   std::uint64_t offset, std::size_t& written) override {
    written = 0;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD count = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD done = 0;
    if (!WriteFile(handleOf(file), data, count, &done, &at)) return lastWindowsFailure();
    written = done;
    return {};
  }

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
