#include "platform/file_access.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>

namespace {

/// The last Windows error as the errno value the C runtime gives it, so a
/// cause reads as it does on any other system ("Permission denied").
IoStatus lastWindowsFailure() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE: return IoStatus::failure(ENOENT);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE: return IoStatus::failure(EACCES);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return IoStatus::failure(ENOSPC);
    case ERROR_TOO_MANY_OPEN_FILES: return IoStatus::failure(EMFILE);
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return IoStatus::failure(ENOMEM);
    case ERROR_FILE_TOO_LARGE: return IoStatus::failure(EFBIG);
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION: return IoStatus::failure(EOPNOTSUPP);
    default: return IoStatus::failure(EIO);
  }
}

/// What the file system says about the file open as `handle`; false with
/// the cause when it says nothing.
IoStatus informationOf(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
  return GetFileInformationByHandle(handle, &info) ? IoStatus() : lastWindowsFailure();
}

/// Sparse and compressed files may need new room when overwritten in place.
bool mayNeedRoom(const BY_HANDLE_FILE_INFORMATION& info) {
  return (info.dwFileAttributes & (FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_COMPRESSED)) != 0;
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
    IoStatus failure = IoStatus::lastFailure();
    CloseHandle(handle);
    return OpenedFile::refused(failure);
  }
  std::FILE* stream = _fdopen(fd, mode);
  if (stream == nullptr) {
    IoStatus failure = IoStatus::lastFailure();
    _close(fd);
    return OpenedFile::refused(failure);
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
  // The caller's identity check tells another file at the path apart.
  OpenedFile reopenForUpdate(BufferedStream&, const std::string& path) override {
    return openRegularFile(path, GENERIC_READ | GENERIC_WRITE, _O_RDWR, "r+b");
  }

  IoStatus stateOf(BufferedStream& file, FileState& state) override {
    return stateThrough(handleOf(file), state);
  }

  // Opened for its attributes only, which reads and writes nothing.
  IoStatus stateAtPath(const std::string& path, FileState& state) override {
    HANDLE handle = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return lastWindowsFailure();
    IoStatus looked = stateThrough(handle, state);
    CloseHandle(handle);
    return looked;
  }

  static IoStatus stateThrough(HANDLE handle, FileState& state) {
    BY_HANDLE_FILE_INFORMATION info;
    if (IoStatus looked = informationOf(handle, info); !looked) return looked;
    // The volume and the index on it name the file, as device and inode do.
    state.device = info.dwVolumeSerialNumber;
    state.file = joined(info.nFileIndexHigh, info.nFileIndexLow);
    state.size = joined(info.nFileSizeHigh, info.nFileSizeLow);
    // Windows keeps no change time here; the write time marks every write.
    state.modified = static_cast<std::int64_t>(
        joined(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime));
    state.changed = state.modified;
    state.stored = state.size;
    state.links = info.nNumberOfLinks;
    if (mayNeedRoom(info)) {
      FILE_STANDARD_INFO standard;
      if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard))
        return lastWindowsFailure();
      state.stored = static_cast<std::uint64_t>(standard.AllocationSize.QuadPart);
    }
    return {};
  }

  std::uint64_t fileSizeLimit() override { return UINT64_MAX; }

  // Overwriting a plain file in place takes no room it does not already
  // have. A sparse or compressed one may need more, and Windows has no way
  // to set it aside first.
  IoStatus reserveSpace(BufferedStream& file, std::uint64_t) override {
    BY_HANDLE_FILE_INFORMATION info;
    if (IoStatus looked = informationOf(handleOf(file), info); !looked) return looked;
    return mayNeedRoom(info) ? IoStatus::failure(EOPNOTSUPP) : IoStatus();
  }

  IoStatus readFullyAt(BufferedStream& file, std::uint8_t* into, std::size_t size,
                       std::uint64_t offset, std::size_t& read) override {
    read = 0;
    while (read < size) {
      OVERLAPPED at = at_(offset + read);
      DWORD done = 0;
      if (!ReadFile(handleOf(file), into + read, chunk(size - read), &done, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF) break;
        return lastWindowsFailure();
      }
      if (done == 0) break;  // the file ends here
      read += done;
    }
    return {};
  }

  IoStatus writeFullyAt(BufferedStream& file, const std::uint8_t* data, std::size_t size,
                        std::uint64_t offset, std::size_t& written) override {
    written = 0;
    while (written < size) {
      OVERLAPPED at = at_(offset + written);
      DWORD done = 0;
      BOOL wrote = WriteFile(handleOf(file), data + written, chunk(size - written), &done, &at);
      // A write that fails can still have taken some bytes (a disk that filled
      // up halfway); they count, so that undoing covers them.
      written += done;
      if (!wrote) return lastWindowsFailure();
      if (done == 0) return IoStatus::failure(ENOSPC);
    }
    return {};
  }

  // Through the handle, which keeps its position: writes name their offsets.
  IoStatus cutToLength(BufferedStream& file, std::uint64_t length) override {
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
    if (!SetFileInformationByHandle(handleOf(file), FileEndOfFileInfo, &end, sizeof end))
      return lastWindowsFailure();
    return {};
  }

  IoStatus syncToDisk(BufferedStream& file) override {
    return FlushFileBuffers(handleOf(file)) ? IoStatus() : lastWindowsFailure();
  }

  IoStatus close(BufferedStream& file) override { return file.close(); }

 private:
  static OVERLAPPED at_(std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
  }
  static DWORD chunk(std::size_t left) {
    return left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
  }
};

}  // namespace

FileAccess& platformFileAccess() {
  static Win32FileAccess access;
  return access;
}
