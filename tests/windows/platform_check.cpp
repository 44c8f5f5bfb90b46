// The Windows file operations on real files, run under Wine by the Windows
// tests: one line "ok <check>" or "FAIL <check>: <detail>" per check, and the
// number of failures as the exit status.
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <windows.h>

#include "conversion/convert_file.h"
#include "platform/error_text.h"
#include "platform/file_access.h"
#include "platform/state_folder.h"
#include "platform/wide_path.h"
#include "platform/win32_calls.h"
#include "platform/windows_error.h"

namespace {

using Bytes = std::vector<unsigned char>;

int gFailures = 0;

void check(const std::string& name, bool condition, const std::string& detail = "") {
  if (condition) {
    std::printf("ok %s\n", name.c_str());
  } else {
    std::printf("FAIL %s: %s\n", name.c_str(), detail.c_str());
    ++gFailures;
  }
}

Bytes pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
  return bytes;
}

void writeFile(const std::string& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

Bytes readFile(const std::string& path) {
  Bytes bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  unsigned char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(file);
  return bytes;
}

/// Another program's handle on `name`, as the file's other users hold it.
HANDLE holdOpen(const wchar_t* name, DWORD access, DWORD sharing) {
  return CreateFileW(name, access, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string said(IoStatus status) {
  return status.ok() ? "done" : std::to_string(status.error()) + " " + errorText(status.error());
}

std::string sizes(const Bytes& got, const Bytes& wanted) {
  return std::to_string(got.size()) + " bytes, wanted " + std::to_string(wanted.size());
}

/// The file at `path` open for the write-back as the conversion opens it:
/// read first, then reopened through the reading stream, which is closed.
std::unique_ptr<BufferedStream> openForUpdate(FileAccess& files, const std::string& path,
                                              IoStatus& failure) {
  OpenedFile loaded = files.openForReading(path);
  if (!loaded) {
    failure = loaded.status;
    return nullptr;
  }
  OpenedFile update = files.reopenForUpdate(*loaded.file, path);
  files.close(*loaded.file);
  failure = update.status;
  return std::move(update.file);
}

// Stand-ins for Windows calls, for faults Wine never shows.

int gLooks = 0;       // information calls so far
int gMovesAt = 0;     // the call from which the file seems to be on another volume

/// The file's information, on another volume from the gMovesAt-th call on,
/// with the same index: another file, as a second disk would hold it.
BOOL WINAPI informationMovingVolume(HANDLE handle, LPBY_HANDLE_FILE_INFORMATION info) {
  BOOL got = GetFileInformationByHandle(handle, info);
  if (got && ++gLooks >= gMovesAt) info->dwVolumeSerialNumber ^= 0x5A5A5A5A;
  return got;
}

/// A type that cannot be told, for a cause of its own (as a handle the
/// system has lost would give).
DWORD WINAPI typeUntold(HANDLE) {
  SetLastError(ERROR_INVALID_HANDLE);
  return FILE_TYPE_UNKNOWN;
}

/// What a character device gives: no error, just not a disk.
DWORD WINAPI typeOfADevice(HANDLE) {
  SetLastError(NO_ERROR);
  return FILE_TYPE_CHAR;
}

int gWrites = 0;  // write calls so far

/// The second write takes half of what it is given and then fails as a full
/// disk does; every other write is the real one.
BOOL WINAPI writeTakingHalfThenFailing(HANDLE handle, LPCVOID data, DWORD size, LPDWORD done,
                                       LPOVERLAPPED at) {
  if (++gWrites != 2) return WriteFile(handle, data, size, done, at);
  WriteFile(handle, data, size / 2, done, at);
  SetLastError(ERROR_DISK_FULL);
  return FALSE;
}

/// What a conversion printed on each stream.
struct Printed {
  std::string out, err;
};

std::string readBack(std::FILE* stream) {
  std::string text;
  std::rewind(stream);
  char chunk[512];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, stream)) > 0) text.append(chunk, got);
  std::fclose(stream);
  return text;
}

ConversionResult complement(const std::string& path, FileAccess& files, Printed& printed) {
  Console console{std::tmpfile(), std::tmpfile()};
  ConversionResult result = convertFile(path, Operation::Complement, 0, files, console,
                                        systemHeap(), platformStateFolder());
  printed = {readBack(console.out), readBack(console.err)};
  return result;
}

/// Checks that complementing the file at `path` through `files` ends with
/// report `code` and says `cause` on standard error.
void checkReport(const std::string& name, const std::string& path, FileAccess& files, int code,
                 const char* cause) {
  Printed printed;
  ConversionResult result = complement(path, files, printed);
  check(name, result.failureCode == code && printed.err.find(cause) != std::string::npos,
        std::to_string(result.failureCode) + " " + printed.err);
}

}  // namespace

int main() {
  FileAccess& files = platformFileAccess();
  const std::string path = "platform-check.bin";
  const Bytes content = pattern(1000);

  writeFile(path, content);
  {
    IoStatus failure;
    std::unique_ptr<BufferedStream> file = openForUpdate(files, path, failure);
    check("update open succeeds", file != nullptr, std::strerror(failure.error()));
    Bytes whileOpen = readFile(path);
    check("update open leaves the content while open", whileOpen == content,
          sizes(whileOpen, content));
    if (file) check("update stream closes", files.close(*file).ok());
  }
  Bytes afterClose = readFile(path);
  check("update open leaves the content after close", afterClose == content,
        sizes(afterClose, content));

  {
    IoStatus failure;
    std::unique_ptr<BufferedStream> file = openForUpdate(files, path, failure);
    const unsigned char head[] = {0xAA, 0xBB, 0xCC};
    std::size_t took = 0;
    IoStatus status = file ? files.writeFullyAt(*file, head, sizeof head, 0, took) : failure;
    if (status && took != sizeof head) status = IoStatus::failure(EIO);
    Bytes back(sizeof head);
    std::size_t came = 0;
    if (status) status = files.readFullyAt(*file, back.data(), back.size(), 0, came);
    check("what was written reads back", status.ok() && came == sizeof head &&
                                             std::memcmp(back.data(), head, sizeof head) == 0,
          std::strerror(status.error()));
    if (status) status = files.syncToDisk(*file);
    if (status) status = files.cutToLength(*file, 300);
    if (status) status = files.close(*file);
    check("write, sync, cut and close succeed", status.ok(), std::strerror(status.error()));
    Bytes expected(content.begin(), content.begin() + 300);
    std::memcpy(expected.data(), head, sizeof head);
    Bytes got = readFile(path);
    check("overwritten head, the rest kept, cut to 300 bytes", got == expected,
          sizes(got, expected));
  }

  {
    std::unique_ptr<BufferedStream> file = files.openForReading(path).file;
    Bytes tail(100);
    std::size_t came = 0;
    IoStatus status = file ? files.readFullyAt(*file, tail.data(), tail.size(), 250, came)
                           : IoStatus::failure(ENOENT);
    check("a read past the end gives what there is", status.ok() && came == 50,
          std::to_string(came) + " bytes, " + std::strerror(status.error()));
  }

  check("a missing file cannot be opened", !files.openForReading("absent.bin"));
  check("opening it creates nothing", std::fopen("absent.bin", "rb") == nullptr);

  {
    std::unique_ptr<BufferedStream> file = files.openForReading(path).file;
    check("a file open for reading cannot be cut", file && !files.cutToLength(*file, 0).ok());
    check("cutting it left it whole", readFile(path).size() == 300);
  }

  // Another program holding the file open for writing shuts both passes out.
  {
    HANDLE writer = holdOpen(L"platform-check.bin", GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE);
    OpenedFile opened = files.openForReading(path);
    check("a file another program writes is refused", !opened &&
          opened.status.error() == IoStatus::kSharingViolation, said(opened.status));
    CloseHandle(writer);
  }
  // Nor can one open it for writing while it is read, though readers can;
  // the write-back's own reopen from the reading stream is let in.
  {
    OpenedFile loaded = files.openForReading(path);
    HANDLE writer = holdOpen(L"platform-check.bin", GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE);
    DWORD refusal = GetLastError();
    check("nobody else can open it for writing while it is read",
          loaded && writer == INVALID_HANDLE_VALUE && refusal == ERROR_SHARING_VIOLATION,
          said(loaded.status) + ", " + std::to_string(refusal));
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    HANDLE reader = holdOpen(L"platform-check.bin", GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE);
    check("others can read it while it is read", reader != INVALID_HANDLE_VALUE,
          std::to_string(GetLastError()));
    if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
    // Read in part, as the reading stream may be when the reopen comes.
    std::uint8_t before[100] = {};
    const std::size_t first = loaded ? loaded.file->read(before, sizeof before) : 0;
    OpenedFile update = loaded ? files.reopenForUpdate(*loaded.file, path) : OpenedFile{};
    check("the write-back reopens the file it read", update.file != nullptr,
          said(update.status));
    // The rest comes from the buffer the first read filled, and the read of
    // the file after it, through the handle taken over, meets the end.
    const Bytes whole = readFile(path);
    Bytes rest(whole.size(), 0);
    const std::size_t next = loaded ? loaded.file->read(rest.data(), rest.size()) : 0;
    rest.resize(next);
    check("the reading stream reads on where it was after the reopen",
          first == sizeof before &&
              Bytes(before, before + first) == Bytes(whole.begin(), whole.begin() + 100) &&
              rest == Bytes(whole.begin() + 100, whole.end()) && loaded.file->atEnd(),
          std::to_string(first) + " then " + std::to_string(next) + " bytes");
    if (loaded) files.close(*loaded.file);
    if (update) files.close(*update.file);
    // Closed, the reading stream lets writers in again.
    writer = holdOpen(L"platform-check.bin", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    check("a closed stream shuts nobody out", writer != INVALID_HANDLE_VALUE,
          std::to_string(GetLastError()));
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  }
  // A stream given up without its close lets writers in too.
  {
    files.openForReading(path);
    HANDLE writer = holdOpen(L"platform-check.bin", GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE);
    check("a stream given up shuts nobody out", writer != INVALID_HANDLE_VALUE,
          std::to_string(GetLastError()));
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  }
  // While the write-back has it open, nobody else can open it for writing;
  // readers can.
  {
    IoStatus status;
    std::unique_ptr<BufferedStream> file = openForUpdate(files, path, status);
    check("the write-back opens the file", file != nullptr, said(status));
    HANDLE writer = holdOpen(L"platform-check.bin", GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE);
    DWORD refusal = GetLastError();
    check("nobody else can open it for writing meanwhile",
          writer == INVALID_HANDLE_VALUE && refusal == ERROR_SHARING_VIOLATION,
          std::to_string(refusal));
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    HANDLE reader = holdOpen(L"platform-check.bin", GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE);
    check("others can still read it", reader != INVALID_HANDLE_VALUE,
          std::to_string(GetLastError()));
    if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
    if (file) files.close(*file);
  }

  // The exact Unicode name is opened, not the name a code page's best fit
  // makes of it.
  {
    const wchar_t* exact = L"caf\u00E9-check.bin";
    const wchar_t* lookAlike = L"cafe-check.bin";
    for (const wchar_t* name : {exact, lookAlike}) {
      HANDLE made = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
      DWORD size = 0;
      WriteFile(made, name, name == exact ? 1 : 2, &size, nullptr);
      CloseHandle(made);
    }
    FileState state;
    OpenedFile opened = files.openForReading(narrowPath(u"caf\u00E9-check.bin"));
    if (opened) files.stateOf(*opened.file, state);
    check("a name outside the code page opens that very file", opened && state.size == 1,
          said(opened.status) + ", " + std::to_string(state.size) + " bytes");
    if (opened) files.close(*opened.file);
    FileState atPath;
    IoStatus looked = files.stateAtPath(narrowPath(u"caf\u00E9-check.bin"), atPath);
    check("its state by name is that file's", looked.ok() && atPath.size == 1, said(looked));
    DeleteFileW(exact);
    DeleteFileW(lookAlike);
  }

  {
    CreateDirectoryW(L"folder-check", nullptr);
    OpenedFile opened = files.openForReading("folder-check");
    check("a directory is refused as one", !opened && opened.status.error() == EISDIR,
          said(opened.status));
    RemoveDirectoryW(L"folder-check");
    opened = files.openForReading("nul");
    check("a device is refused as no regular file",
          !opened && opened.status.error() == IoStatus::kNotRegularFile, said(opened.status));
  }

  // Every cause in the words Linux uses; none unknown.
  {
    struct Cause {
      unsigned long code;
      const char* words;
    };
    const Cause causes[] = {
        {ERROR_FILE_NOT_FOUND, "No such file or directory"},
        {ERROR_ACCESS_DENIED, "Permission denied"},
        {ERROR_WRITE_PROTECT, "Read-only file system"},
        {ERROR_DISK_FULL, "No space left on device"},
        {ERROR_HANDLE_DISK_FULL, "No space left on device"},
        {ERROR_NOT_ENOUGH_MEMORY, "Cannot allocate memory"},
        {ERROR_FILENAME_EXCED_RANGE, "File name too long"},
        {ERROR_NOT_SUPPORTED, "Operation not supported"},
        {ERROR_INVALID_PARAMETER, "Invalid argument"},
        {ERROR_CRC, "Input/output error"},
        {ERROR_TOO_MANY_OPEN_FILES, "Too many open files"},
    };
    for (const Cause& cause : causes) {
      IoStatus status = windowsFailure(cause.code);
      check("Windows error " + std::to_string(cause.code) + " reads \"" + cause.words + "\"",
            status.error() > 0 && std::string(errorText(status.error())) == cause.words,
            said(status));
    }
    check("a sharing violation is a cause of its own",
          windowsFailure(ERROR_SHARING_VIOLATION).error() == IoStatus::kSharingViolation);
  }

  // A file that seems to be another one on another volume by the second look
  // (same index, other volume): replaced, and nothing written.
  {
    writeFile(path, content);
    Win32Calls calls;
    calls.fileInformation = informationMovingVolume;
    std::unique_ptr<FileAccess> moving = makeWin32FileAccess(calls);
    gLooks = 0;
    gMovesAt = 2;
    checkReport("a file on another volume with the same index is another file", path, *moving,
                LoadingFailed, "差し替え");
    check("neither is written", readFile(path) == content);
  }

  // A file whose type cannot be told is refused with the cause the system
  // gave; one of another type, as what it is. Neither is read or written.
  {
    writeFile(path, content);
    struct TypeCase {
      const char* what;
      DWORD(WINAPI* fileType)(HANDLE);
      int error;
      const char* cause;  // as standard error says it
    };
    const TypeCase cases[] = {
        {"a type that cannot be told", typeUntold, EBADF, "Bad file descriptor"},
        {"a device", typeOfADevice, IoStatus::kNotRegularFile, "通常のファイルではありません"}};
    for (const TypeCase& c : cases) {
      Win32Calls calls;
      calls.fileType = c.fileType;
      std::unique_ptr<FileAccess> typed = makeWin32FileAccess(calls);
      OpenedFile opened = typed->openForReading(path);
      check(std::string(c.what) + " is refused with its cause",
            !opened && opened.status.error() == c.error, said(opened.status));
      checkReport(std::string(c.what) + " gives report 03 and its cause on standard error", path,
                  *typed, MeasuringFailed, c.cause);
    }
    check("and the file is untouched", readFile(path) == content);
  }

  // A write that took bytes and then failed: what it took is put back too.
  {
    const Bytes large = pattern(20 << 20);  // three pieces of the write-back
    writeFile(path, large);
    Win32Calls calls;
    calls.writeFile = writeTakingHalfThenFailing;
    std::unique_ptr<FileAccess> failing = makeWin32FileAccess(calls);
    gWrites = 0;
    Printed printed;
    ConversionResult result = complement(path, *failing, printed);
    check("a write that took bytes and failed is report 05 with its cause",
          result.failureCode == WriteBackFailed &&
              printed.err.find("No space left on device") != std::string::npos,
          std::to_string(result.failureCode) + " " + printed.err);
    check("and the file is put back whole", readFile(path) == large, printed.err);
  }

  {
    // The records' folder is found by its exact name: a profile folder whose
    // name the code page has no letters for keeps them all the same.
    wchar_t before[MAX_PATH + 1];
    DWORD had = GetEnvironmentVariableW(L"LOCALAPPDATA", before, MAX_PATH + 1);
    const wchar_t* profile = L"\uD504\uB85C\uD544-profile";
    CreateDirectoryW(profile, nullptr);
    wchar_t full[MAX_PATH + 1];
    DWORD length = GetFullPathNameW(profile, MAX_PATH + 1, full, nullptr);
    SetEnvironmentVariableW(L"LOCALAPPDATA", full);
    StateFolder& folder = platformStateFolder();
    const std::uint8_t record[] = {1, 2, 3};
    std::string name;
    IoStatus made = folder.create("check", {std::span<const std::uint8_t>(record)},
                                  StateFolder::Lasting::PowerCut, name);
    const std::wstring kept = std::wstring(full) + L"\\byteturn\\" +
                              std::wstring(name.begin(), name.end());
    check("a record is kept in a profile folder named outside the code page",
          made.ok() && GetFileAttributesW(kept.c_str()) != INVALID_FILE_ATTRIBUTES, said(made));
    std::vector<std::string> names;
    IoStatus listed = folder.list(names);
    check("and listed from there", listed.ok() && names.size() == 1 && names[0] == name,
          said(listed) + ", " + std::to_string(names.size()) + " names");
    check("its path in a report is that folder's exact name",
          folder.pathOf(name) ==
              narrowPath(std::u16string(full, full + length)) + "\\byteturn\\" + name,
          folder.pathOf(name));
    IoStatus removed = folder.remove(name);
    check("and it is removed from there",
          removed.ok() && GetFileAttributesW(kept.c_str()) == INVALID_FILE_ATTRIBUTES,
          said(removed));
    RemoveDirectoryW((std::wstring(full) + L"\\byteturn").c_str());
    RemoveDirectoryW(profile);
    SetEnvironmentVariableW(L"LOCALAPPDATA", had > 0 && had <= MAX_PATH ? before : nullptr);
  }

  std::remove(path.c_str());
  return gFailures;
}
