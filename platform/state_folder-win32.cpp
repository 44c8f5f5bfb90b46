#include "platform/state_folder.h"

#include <windows.h>

#include <cerrno>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/state_folder_calls.h"
#include "platform/wide_path.h"
#include "platform/windows_error.h"

// The state folder's calls on Windows, by path.
namespace {

// Paths are carried as the exact UTF-16 names (see wide_path.h) and never
// read through a code page, which would turn a profile folder's name it has
// no letter for into a look-alike: another folder, or none. One that is no
// name's encoding is refused as a name that is not there.
IoStatus notThere() { return IoStatus::failure(ENOENT); }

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
HANDLE holdOpen(const std::string& path, DWORD access, DWORD disposition, IoStatus& failure) {
  std::optional<std::wstring> name = widePath(path);
  if (!name) {
    failure = notThere();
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
  // The state folder's one exception to the causes of windows_error.h: a
  // lock refused here is another process holding the record, not a right
  // this user lacks.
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

HANDLE handleOf(FolderCalls::Handle file) { return reinterpret_cast<HANDLE>(file); }

std::string pathIn(const FolderCalls::Folder& folder, const std::string& name) {
  return folder.path + "\\" + name;
}

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isSeparator(char c) { return c == '\\' || c == '/'; }

class WindowsFolderCalls : public FolderCalls {
 public:
  /// %LOCALAPPDATA%\byteturn.
  bool place(unsigned at, std::string& base, std::string& below) override {
    if (at > 0) return false;
    wchar_t value[MAX_PATH + 1];
    DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", value, MAX_PATH + 1);
    base = length == 0 || length > MAX_PATH ? std::string() : narrowPath(value);
    below = "byteturn";
    return true;
  }

  /// A drive's root (C:\) or a share (\\server\share); C:folder and \folder
  /// lead from the current drive's folder or root, which another run may
  /// not share.
  bool fromRoot(const std::string& path) override {
    if (path.size() >= 3 && isDriveLetter(path[0]) && path[1] == ':' && isSeparator(path[2]))
      return true;
    return path.size() >= 3 && isSeparator(path[0]) && isSeparator(path[1]);
  }

  char separator() override { return '\\'; }

  std::size_t rootLength(const std::string& path) override {
    std::size_t at = 0;
    if (path.compare(0, 4, "\\\\?\\") == 0) at = 4;
    if (path.size() >= at + 3 && isDriveLetter(path[at]) && path[at + 1] == ':') return at + 3;
    // \\server\share\ (or \\?\UNC\server\share\): the share is the root.
    std::size_t end = path.find_first_of("\\/", at > 0 ? at : 2);
    if (at > 0 && end != std::string::npos) end = path.find_first_of("\\/", end + 1);
    if (end != std::string::npos) end = path.find_first_of("\\/", end + 1);
    return end == std::string::npos ? path.size() : end + 1;
  }

  unsigned long processId() override { return GetCurrentProcessId(); }

  IoStatus openRoot(const std::string& root, Folder& folder) override {
    folder.path = root;
    while (!folder.path.empty() && isSeparator(folder.path.back())) folder.path.pop_back();
    return {};
  }

  IoStatus enter(Folder& folder, const std::string& name, bool) override {
    const std::string path = pathIn(folder, name);
    std::optional<std::wstring> wide = widePath(path);
    if (!wide) return notThere();
    DWORD attributes = GetFileAttributesW(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return lastWindowsFailure();
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return IoStatus::failure(ENOTDIR);
    folder.path = path;
    return {};
  }

  // The folder inherits the rights of the one it is made in: in the user's
  // profile, private to the user.
  IoStatus makeFolder(const Folder& folder, const std::string& name) override {
    std::optional<std::wstring> wide = widePath(pathIn(folder, name));
    if (!wide) return notThere();
    return CreateDirectoryW(wide->c_str(), nullptr) ? IoStatus() : lastWindowsFailure();
  }

  // Windows has no call that syncs a folder: a record's name is written
  // through as it is given (the move's write-through), and what else the
  // folder holds goes to the disk with the file system's own journal.
  IoStatus syncFolder(const Folder&) override { return {}; }

  void closeFolder(Folder&) override {}

  IoStatus names(const Folder& folder, std::vector<std::string>& names) override {
    WIN32_FIND_DATAW found;
    std::optional<std::wstring> pattern = widePath(pathIn(folder, "*"));
    if (!pattern) return notThere();
    HANDLE search = FindFirstFileW(pattern->c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
      return GetLastError() == ERROR_FILE_NOT_FOUND ? IoStatus() : lastWindowsFailure();
    do {
      std::string entry = narrowPath(found.cFileName);
      if (entry != "." && entry != "..") names.push_back(entry);
    } while (FindNextFileW(search, &found));
    IoStatus status = GetLastError() == ERROR_NO_MORE_FILES ? IoStatus() : lastWindowsFailure();
    FindClose(search);
    return status;
  }

  Kind kindOf(const Folder& folder, const std::string& name) override {
    std::optional<std::wstring> wide = widePath(pathIn(folder, name));
    if (!wide) return Kind::Gone;
    DWORD attributes = GetFileAttributesW(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Kind::Gone;
    return attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT) ? Kind::NotOwn
                                                                                  : Kind::Own;
  }

  IoStatus openHeld(const Folder& folder, const std::string& name, Open how,
                    Handle& file) override {
    const DWORD access = how == Open::Existing ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    const DWORD disposition = how == Open::Existing ? OPEN_EXISTING
                              : how == Open::Anew   ? CREATE_ALWAYS
                                                    : CREATE_NEW;
    IoStatus failure;
    HANDLE handle = holdOpen(pathIn(folder, name), access, disposition, failure);
    if (handle == INVALID_HANDLE_VALUE) return failure;
    file = reinterpret_cast<Handle>(handle);
    return {};
  }

  IoStatus lookAt(Handle file, Kind& kind) override {
    FILE_STANDARD_INFO standard{};
    if (!GetFileInformationByHandleEx(handleOf(file), FileStandardInfo, &standard, sizeof standard))
      return lastWindowsFailure();
    kind = standard.DeletePending ? Kind::Gone : standard.Directory ? Kind::NotOwn : Kind::Own;
    return {};
  }

  IoStatus read(Handle file, std::uint8_t* into, std::size_t size, std::size_t& got) override {
    DWORD read = 0;
    DWORD ask = size > 0x10000000u ? 0x10000000u : static_cast<DWORD>(size);
    if (!ReadFile(handleOf(file), into, ask, &read, nullptr)) return lastWindowsFailure();
    got = read;
    return {};
  }

  IoStatus write(Handle file, std::span<const std::uint8_t> bytes) override {
    return writeWhole(handleOf(file), bytes);
  }

  IoStatus syncFile(Handle file) override {
    return FlushFileBuffers(handleOf(file)) ? IoStatus() : lastWindowsFailure();
  }

  void closeFile(Handle file) override { CloseHandle(handleOf(file)); }

  // A record is named by a move, which on Windows never replaces another.
  IoStatus link(const Folder&, const std::string&, const std::string&) override {
    return IoStatus::failure(kCannotName);
  }

  IoStatus renameWithoutReplacing(const Folder& folder, const std::string& from,
                                  const std::string& to, bool onDisk) override {
    std::optional<std::wstring> source = widePath(pathIn(folder, from));
    std::optional<std::wstring> target = widePath(pathIn(folder, to));
    if (!source || !target) return notThere();
    return MoveFileExW(source->c_str(), target->c_str(), onDisk ? MOVEFILE_WRITE_THROUGH : 0)
               ? IoStatus()
               : lastWindowsFailure();
  }

  // Gone from the folder once the last handle on it, the holder's, is closed.
  IoStatus remove(const Folder& folder, const std::string& name) override {
    std::optional<std::wstring> wide = widePath(pathIn(folder, name));
    if (!wide) return notThere();
    return DeleteFileW(wide->c_str()) ? IoStatus() : lastWindowsFailure();
  }
};

}  // namespace

FolderCalls& platformFolderCalls() {
  static WindowsFolderCalls calls;
  return calls;
}

// The path is the exact name the dialog gave (see wide_path.h), never read
// through a code page: the record must name that very file.
std::string absolutePathOf(const std::string& path) {
  std::optional<std::wstring> name = widePath(path);
  if (!name) return path;
  wchar_t full[MAX_PATH + 1];
  DWORD length = GetFullPathNameW(name->c_str(), MAX_PATH + 1, full, nullptr);
  if (length == 0 || length > MAX_PATH) return path;
  return narrowPath(std::wstring_view(full, length));
}
