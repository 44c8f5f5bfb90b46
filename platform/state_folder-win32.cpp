#include "platform/state_folder.h"

#include <windows.h>

#include <cerrno>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/state_records.h"
#include "platform/wide_path.h"

namespace {

using namespace state_records;

/// The last Windows error as the errno value the C runtime gives it.
IoStatus lastWindowsFailure() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE: return IoStatus::failure(ENOENT);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_CANNOT_MAKE: return IoStatus::failure(EACCES);
    case ERROR_LOCK_VIOLATION: return IoStatus::failure(StateFolder::kHeldElsewhere);
    case ERROR_DIRECTORY: return IoStatus::failure(ENOTDIR);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return IoStatus::failure(ENOSPC);
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return IoStatus::failure(ENOMEM);
    default: return IoStatus::failure(EIO);
  }
}

// Paths are carried as the exact UTF-16 names (see wide_path.h) and never
// read through a code page, which would turn a profile folder's name it has
// no letter for into a look-alike: another folder, or none. One that is no
// name's encoding is refused as a name that is not there.

/// %LOCALAPPDATA%\byteturn; empty where the variable is unset.
std::string folderPath() {
  wchar_t value[MAX_PATH + 1];
  DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", value, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return {};
  return narrowPath(value) + "\\byteturn";
}

IoStatus makeFolder(const std::string& path) {
  std::optional<std::wstring> name = widePath(path);
  if (!name) return IoStatus::failure(ENOENT);
  DWORD attributes = GetFileAttributesW(name->c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES)
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? IoStatus() : IoStatus::failure(ENOTDIR);
  // The folder inherits the user's own profile rights: private to the user.
  if (CreateDirectoryW(name->c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
    return {};
  return lastWindowsFailure();
}

/// The byte a holder locks: far past any record's end, so reading the
/// record is never in its way.
OVERLAPPED holdRegion() {
  OVERLAPPED region{};
  region.Offset = 0xFFFFFFFEu;
  region.OffsetHigh = 0x7FFFFFFFu;
  return region;
}

/// Opens `path` (every other opener may read, write or remove it) and
/// holds it; INVALID_HANDLE_VALUE with `failure` set otherwise.
HANDLE openHeld(const std::string& path, DWORD access, DWORD disposition, IoStatus& failure) {
  std::optional<std::wstring> name = widePath(path);
  if (!name) {
    failure = IoStatus::failure(ENOENT);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = CreateFileW(name->c_str(), access | DELETE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    failure = lastWindowsFailure();
    return handle;
  }
  OVERLAPPED region = holdRegion();
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &region)) {
    failure = GetLastError() == ERROR_LOCK_VIOLATION || GetLastError() == ERROR_IO_PENDING
                  ? IoStatus::failure(StateFolder::kHeldElsewhere)
                  : lastWindowsFailure();
    CloseHandle(handle);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

IoStatus writeWhole(HANDLE handle, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD put = 0;
    std::size_t left = bytes.size() - done;
    DWORD ask = left > 0x10000000u ? 0x10000000u : static_cast<DWORD>(left);
    if (!WriteFile(handle, bytes.data() + done, ask, &put, nullptr)) return lastWindowsFailure();
    if (put == 0) return IoStatus::failure(ENOSPC);
    done += put;
  }
  return {};
}

class WindowsStateFolder : public StateFolder {
 public:
  IoStatus create(const std::string& stem, const Pieces& pieces, Lasting lasting,
                  std::string& name) override {
    const std::string folder = folderPath();
    if (folder.empty()) return IoStatus::failure(ENOENT);
    if (IoStatus made = makeFolder(folder); !made) return made;
    const std::string own = stem + "-" + std::to_string(GetCurrentProcessId());
    const std::string unfinished = folder + "\\" + own + kUnfinishedEnd;
    IoStatus failure;
    HANDLE handle = openHeld(unfinished, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, failure);
    if (handle == INVALID_HANDLE_VALUE) return failure;
    const bool onDisk = lasting == Lasting::PowerCut;
    IoStatus status;
    for (std::span<const std::uint8_t> piece : pieces)
      if (status) status = writeWhole(handle, piece);
    if (status && onDisk && !FlushFileBuffers(handle)) status = lastWindowsFailure();
    // Renamed, on the disk, to a name no other record has.
    const std::optional<std::wstring> from = widePath(unfinished);
    std::string chosen;
    for (unsigned attempt = 0; status && chosen.empty(); ++attempt) {
      std::string candidate = candidateName(own, attempt);
      std::optional<std::wstring> to = widePath(folder + "\\" + candidate);
      if (!from || !to)
        status = IoStatus::failure(ENOENT);
      else if (MoveFileExW(from->c_str(), to->c_str(), onDisk ? MOVEFILE_WRITE_THROUGH : 0))
        chosen = candidate;
      else if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS)
        status = lastWindowsFailure();
    }
    if (!status) {
      if (from) DeleteFileW(from->c_str());
      CloseHandle(handle);
      return status;
    }
    held_.hold(chosen, handle, lasting);
    name = chosen;
    return {};
  }

  IoStatus list(std::vector<std::string>& names) override {
    names.clear();
    const std::string folder = folderPath();
    if (folder.empty()) return {};
    std::optional<std::wstring> pattern = widePath(folder + "\\*");
    if (!pattern) return IoStatus::failure(ENOENT);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern->c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
          error == ERROR_DIRECTORY)
        return {};
      return lastWindowsFailure();
    }
    std::vector<std::string> unfinished;
    do {
      std::string entry = narrowPath(found.cFileName);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      if (isRecord(entry)) names.push_back(entry);
      if (isUnfinished(entry)) unfinished.push_back(entry);
    } while (FindNextFileW(search, &found));
    IoStatus status = GetLastError() == ERROR_NO_MORE_FILES ? IoStatus() : lastWindowsFailure();
    FindClose(search);
    // A record never given its name was cut short before its file was touched.
    for (const std::string& left : unfinished) {
      IoStatus failure;
      HANDLE handle = openHeld(folder + "\\" + left, GENERIC_READ, OPEN_EXISTING, failure);
      if (handle == INVALID_HANDLE_VALUE) continue;
      if (std::optional<std::wstring> name = widePath(folder + "\\" + left))
        DeleteFileW(name->c_str());
      CloseHandle(handle);
    }
    return status;
  }

  IoStatus take(const std::string& name, std::vector<std::uint8_t>& content) override {
    IoStatus failure;
    HANDLE handle = openHeld(pathOf(name), GENERIC_READ, OPEN_EXISTING, failure);
    if (handle == INVALID_HANDLE_VALUE) return failure;
    // Removed by its holder between the open and the hold.
    FILE_STANDARD_INFO standard{};
    if (GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) &&
        standard.DeletePending)
      failure = IoStatus::failure(ENOENT);
    content.clear();
    while (failure.ok()) {
      std::uint8_t chunk[65536];
      DWORD got = 0;
      if (!ReadFile(handle, chunk, sizeof chunk, &got, nullptr)) failure = lastWindowsFailure();
      if (got == 0) break;
      content.insert(content.end(), chunk, chunk + got);
    }
    if (!failure.ok()) {
      CloseHandle(handle);
      return failure;
    }
    held_.hold(name, handle);
    return {};
  }

  IoStatus remove(const std::string& name) override {
    // Gone from the folder once the last handle on it, this one, is closed.
    std::optional<std::wstring> path = widePath(pathOf(name));
    IoStatus status = IoStatus::failure(ENOENT);
    if (path) status = DeleteFileW(path->c_str()) ? IoStatus() : lastWindowsFailure();
    release(name);
    return status;
  }

  void release(const std::string& name) override { held_.release(name); }

  std::string pathOf(const std::string& name) override { return folderPath() + "\\" + name; }

 private:
  static void closeHeld(HANDLE handle) { CloseHandle(handle); }
  Held<HANDLE, closeHeld> held_;
};

}  // namespace

StateFolder& platformStateFolder() {
  static WindowsStateFolder folder;
  return folder;
}

// The path is the exact name the dialog gave (see wide_path.h), never read
// through a code page: the record must name that very file.
// One that is no name's encoding is kept as it is, which no open takes.
std::string absolutePathOf(const std::string& path) {
  std::optional<std::wstring> name = widePath(path);
  if (!name) return path;
  wchar_t full[MAX_PATH + 1];
  DWORD length = GetFullPathNameW(name->c_str(), MAX_PATH + 1, full, nullptr);
  if (length == 0 || length > MAX_PATH) return path;
  return narrowPath(std::wstring_view(full, length));
}
