#include "platform/file_access.h"

#include <windows.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/wide_path.h"
#include "platform/win32_calls.h"
#include "platform/windows_error.h"

namespace {

/// True when a part of `path` (a folder or the file's own name, not "." or
/// "..") ends in a dot or a blank: Windows drops them when it opens by name,
/// so `t.bin.` would open `t.bin`.
bool endsAPartInADotOrBlank(const std::string& path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("\\/", start);
    if (end == std::string::npos) end = path.size();
    const std::string_view part(path.data() + start, end - start);
    if (!part.empty() && part != "." && part != ".." && (part.back() == '.' || part.back() == ' '))
      return true;
    start = end + 1;
  }
  return false;
}

/// The path as Windows names the file: the exact UTF-16 name the dialog
/// gave, never a look-alike from a code page or one without a last dot.
std::optional<std::wstring> wideName(const std::string& path, IoStatus& refusal) {
  refusal = IoStatus::failure(ENOENT);
  std::optional<std::wstring> name = widePath(path);
  if (!name) return std::nullopt;
  if (endsAPartInADotOrBlank(path)) {
    refusal = IoStatus::failure(IoStatus::kNameRewritten);
    return std::nullopt;
  }
  return name;
}

// The system's statuses of a file deleted while another program holds it
// (it keeps its name until that program lets go), and of one deleted under
// a handle.
constexpr LONG kDeletePending = static_cast<LONG>(0xC0000056);
constexpr LONG kFileDeleted = static_cast<LONG>(0xC0000123);

/// Why the open that has just failed failed. A file whose deletion is
/// pending refuses every open with "access denied" too; the system's status
/// tells it apart, and it is gone, as Linux says.
IoStatus failedOpen(const Win32Calls& calls) {
  IoStatus failure = lastWindowsFailure();
  if (failure.error() != EACCES) return failure;
  const LONG status = calls.systemStatus();
  return status == kDeletePending || status == kFileDeleted ? IoStatus::failure(ENOENT) : failure;
}

/// Why an open of `name` failed. A directory refuses to be opened as a file
/// with "access denied"; it says what it is instead, as on Linux.
IoStatus refusalOf(const std::wstring& name, const Win32Calls& calls) {
  IoStatus failure = failedOpen(calls);
  if (failure.error() == EACCES) {
    DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return IoStatus::failure(EISDIR);
  }
  return failure;
}

/// A buffered stream over `handle`, which it then owns.
OpenedFile streamOver(HANDLE handle) { return {std::make_unique<BufferedStream>(handle), {}}; }

/// Sparse and compressed files may need new room when overwritten in place.
bool mayNeedRoom(const BY_HANDLE_FILE_INFORMATION& info) {
  return (info.dwFileAttributes & (FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_COMPRESSED)) != 0;
}

HANDLE handleOf(BufferedStream& file) { return static_cast<HANDLE>(file.handle()); }

std::uint64_t joined(DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; }

/// A reopen the file system does not offer (some network redirectors).
bool cannotReopen(IoStatus failure) { return failure.error() == EOPNOTSUPP; }

class Win32FileAccess : public FileAccess {
 public:
  explicit Win32FileAccess(const Win32Calls& calls = {}) : calls_(calls) {}

  // No other program may have the file open for writing when it is opened:
  // one that has is refused with a sharing violation. While the stream is
  // open nobody else can open it for writing either: its handle shares
  // reading only.
  OpenedFile openForReading(const std::string& path) override {
    IoStatus failure;
    std::optional<std::wstring> name = wideName(path, failure);
    if (!name) return OpenedFile::refused(failure);
    HANDLE alone = openByName(*name, GENERIC_READ, FILE_SHARE_READ, failure);
    if (alone == INVALID_HANDLE_VALUE) return OpenedFile::refused(failure);
    return streamOver(alone);
  }

  // The very file that was loaded, for reading and writing, and shared with
  // readers only: while it is open nobody else can open it for writing, and
  // it is refused (sharing violation) while anybody else has. OPEN_EXISTING
  // never cuts the file: the old bytes stay until overwritten. A handle that
  // denies writing denies this open too, so the loaded stream first reads on
  // through another handle on its file, one that lets others write; this
  // open then shuts every other writer out itself. It fails if one came in between, and one
  // that came and went has changed the file, which the caller sees.
  OpenedFile reopenForUpdate(BufferedStream& loaded, const std::string& path) override {
    IoStatus nameRefusal;
    std::optional<std::wstring> name = wideName(path, nameRefusal);
    HANDLE shared =
        ReOpenFile(handleOf(loaded), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
    IoStatus failure = shared == INVALID_HANDLE_VALUE ? lastWindowsFailure() : IoStatus();
    if (shared == INVALID_HANDLE_VALUE && cannotReopen(failure) && name)
      shared = openByName(*name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, failure);
    if (shared == INVALID_HANDLE_VALUE) return OpenedFile::refused(failure);
    if (IoStatus taken = loaded.takeOverHandle(shared); !taken) return OpenedFile::refused(taken);
    HANDLE handle = ReOpenFile(handleOf(loaded), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, 0);
    if (handle != INVALID_HANDLE_VALUE) return streamOver(handle);
    failure = lastWindowsFailure();
    if (!cannotReopen(failure)) return OpenedFile::refused(failure);
    // By its path, where the system cannot reopen an open file; the caller's
    // identity check tells another file at the path apart.
    if (!name) return OpenedFile::refused(nameRefusal);
    handle = openByName(*name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, failure);
    if (handle == INVALID_HANDLE_VALUE) return OpenedFile::refused(failure);
    return streamOver(handle);
  }

  // The share modes above already shut a second run out: while one run has
  // the file open, another's open for writing is refused, and its open for
  // reading too once the first writes. There is nothing more to hold.
  IoStatus holdAgainstOtherRuns(BufferedStream&, std::shared_ptr<void>& hold) override {
    hold.reset();
    return {};
  }

  IoStatus stateOf(BufferedStream& file, FileState& state) override {
    return stateThrough(handleOf(file), state);
  }

  // Opened for its attributes only, which reads and writes nothing.
  IoStatus stateAtPath(const std::string& path, FileState& state) override {
    IoStatus refusal;
    std::optional<std::wstring> name = wideName(path, refusal);
    if (!name) return refusal;
    HANDLE handle = CreateFileW(name->c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return failedOpen(calls_);
    IoStatus looked = stateThrough(handle, state);
    CloseHandle(handle);
    return looked;
  }

  IoStatus stateThrough(HANDLE handle, FileState& state) {
    BY_HANDLE_FILE_INFORMATION info;
    if (IoStatus looked = informationOf(handle, info); !looked) return looked;
    // The volume and the index on it name the file, as device and inode do.
    state.device = info.dwVolumeSerialNumber;
    state.file = joined(info.nFileIndexHigh, info.nFileIndexLow);
    state.size = joined(info.nFileSizeHigh, info.nFileSizeLow);
    state.modified = static_cast<std::int64_t>(
        joined(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime));
    // The last-write time marks every write. (The change time would move
    // with a rename or an attribute too, which tells nothing of the bytes;
    // a writer that puts the write time back is caught by the comparison of
    // each piece before it is overwritten.)
    state.changed = state.modified;
    FILE_STANDARD_INFO standard;
    if (!calls_.fileInformationOfClass(handle, FileStandardInfo, &standard, sizeof standard))
      return lastWindowsFailure();
    // A file deleted while open keeps its name until its last handle closes.
    state.links = standard.DeletePending ? 0 : info.nNumberOfLinks;
    state.stored = state.size;
    if (mayNeedRoom(info))
      state.stored = static_cast<std::uint64_t>(standard.AllocationSize.QuadPart);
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
      BOOL wrote =
          calls_.writeFile(handleOf(file), data + written, chunk(size - written), &done, &at);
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
  /// What the file system says about the file open as `handle`; false with
  /// the cause when it says nothing.
  IoStatus informationOf(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
    return calls_.fileInformation(handle, &info) ? IoStatus() : lastWindowsFailure();
  }

  /// Done when `handle` is open on a file on a disk: devices and pipes are
  /// refused by their type, before any read, and a type that cannot be told
  /// gives its cause.
  IoStatus diskFileCheck(HANDLE handle) const {
    SetLastError(NO_ERROR);
    DWORD type = calls_.fileType(handle);
    if (type == FILE_TYPE_DISK) return {};
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return lastWindowsFailure();
    return IoStatus::failure(IoStatus::kNotRegularFile);
  }

  /// Opens an existing file by `name` and keeps it only when it is on a disk.
  HANDLE openByName(const std::wstring& name, DWORD access, DWORD sharing,
                    IoStatus& failure) const {
    HANDLE handle = CreateFileW(name.c_str(), access, sharing, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      failure = refusalOf(name, calls_);
      return INVALID_HANDLE_VALUE;
    }
    failure = diskFileCheck(handle);
    if (!failure.ok()) {
      CloseHandle(handle);
      return INVALID_HANDLE_VALUE;
    }
    return handle;
  }

  static OVERLAPPED at_(std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
  }
  static DWORD chunk(std::size_t left) {
    return left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
  }

  Win32Calls calls_;
};

}  // namespace

LONG WINAPI lastSystemStatus() {
  using Reader = LONG(WINAPI*)();
  static const Reader read = reinterpret_cast<Reader>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetLastNtStatus")));
  return read != nullptr ? read() : 0;
}

std::unique_ptr<FileAccess> makeWin32FileAccess(const Win32Calls& calls) {
  return std::make_unique<Win32FileAccess>(calls);
}

FileAccess& platformFileAccess() {
  static Win32FileAccess access;
  return access;
}
