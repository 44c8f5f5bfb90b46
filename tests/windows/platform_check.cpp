// The Windows file operations on real files, run under Wine by the Windows
// tests: a table of named cases, each on a fresh file of its own. Each check
// prints one line, "ok <case> / <check>" or "FAIL <case> / <check>: <detail>",
// and the exit status is the number of failures. Named on the command line,
// only those cases run; --list lists them all.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <exception>
#include <span>
#include <string>
#include <vector>

#include <windows.h>

#include "conversion/convert_file.h"
#include "tests/windows/check_files.h"
#include "platform/error_text.h"
#include "platform/file_access.h"
#include "platform/state_folder.h"
#include "platform/wide_path.h"
#include "platform/win32_calls.h"
#include "platform/windows_error.h"

namespace {

/// The checks of the case under way, each printed under the case's name.
class Checks {
 public:
  explicit Checks(const char* caseName) : case_(caseName) {}

  void operator()(const std::string& name, bool condition, const std::string& detail = "") {
    ++made_;
    if (condition) {
      std::printf("ok %s / %s\n", case_, name.c_str());
    } else {
      std::printf("FAIL %s / %s: %s\n", case_, name.c_str(), detail.c_str());
      ++failures_;
    }
    std::fflush(stdout);
  }
  int made() const { return made_; }
  int failures() const { return failures_; }

 private:
  const char* case_;
  int made_ = 0;
  int failures_ = 0;
};

/// The file every case starts from, made afresh before each.
const std::string kPath = "platform-check.bin";
const wchar_t* const kWidePath = L"platform-check.bin";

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


/// Checks that complementing the file at `path` through `files` ends with
/// report `code` and says `cause` on standard error.
void checkReport(Checks& check, const std::string& name, const std::string& path,
                 FileAccess& files, int code, const char* cause) {
  Printed printed;
  ConversionResult result = complement(path, files, printed);
  check(name, result.failureCode == code && printed.err.find(cause) != std::string::npos,
        std::to_string(result.failureCode) + " " + printed.err);
}

const Bytes kContent = pattern(1000);

// ---- The cases, each on kPath holding kContent ----

void updateOpenKeepsTheContent(Checks& check) {
  FileAccess& files = platformFileAccess();
  {
    IoStatus failure;
    std::unique_ptr<BufferedStream> file = openForUpdate(files, kPath, failure);
    check("update open succeeds", file != nullptr, std::strerror(failure.error()));
    Bytes whileOpen = readFile(kPath);
    check("update open leaves the content while open", whileOpen == kContent,
          sizes(whileOpen, kContent));
    if (file) check("update stream closes", files.close(*file).ok());
  }
  Bytes afterClose = readFile(kPath);
  check("update open leaves the content after close", afterClose == kContent,
        sizes(afterClose, kContent));
}

void writeSyncCutAndClose(Checks& check) {
  FileAccess& files = platformFileAccess();
  IoStatus failure;
  std::unique_ptr<BufferedStream> file = openForUpdate(files, kPath, failure);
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
  Bytes expected(kContent.begin(), kContent.begin() + 300);
  std::memcpy(expected.data(), head, sizeof head);
  Bytes got = readFile(kPath);
  check("overwritten head, the rest kept, cut to 300 bytes", got == expected,
        sizes(got, expected));
}

void readPastTheEnd(Checks& check) {
  FileAccess& files = platformFileAccess();
  std::unique_ptr<BufferedStream> file = files.openForReading(kPath).file;
  Bytes tail(100);
  std::size_t came = 0;
  IoStatus status = file ? files.readFullyAt(*file, tail.data(), tail.size(),
                                             kContent.size() - 50, came)
                         : IoStatus::failure(ENOENT);
  check("a read past the end gives what there is", status.ok() && came == 50,
        std::to_string(came) + " bytes, " + std::strerror(status.error()));
}

void missingFile(Checks& check) {
  check("a missing file cannot be opened", !platformFileAccess().openForReading("absent.bin"));
  std::FILE* made = std::fopen("absent.bin", "rb");
  check("opening it creates nothing", made == nullptr);
  if (made != nullptr) std::fclose(made);
}

void readingFileCannotBeCut(Checks& check) {
  FileAccess& files = platformFileAccess();
  std::unique_ptr<BufferedStream> file = files.openForReading(kPath).file;
  check("a file open for reading cannot be cut", file && !files.cutToLength(*file, 0).ok());
  check("cutting it left it whole", readFile(kPath).size() == kContent.size());
}

// Another program holding the file open for writing shuts both passes out.
void writerShutsTheReadingOut(Checks& check) {
  HANDLE writer = holdOpen(kWidePath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  OpenedFile opened = platformFileAccess().openForReading(kPath);
  check("a file another program writes is refused", !opened &&
        opened.status.error() == IoStatus::kSharingViolation, said(opened.status));
  CloseHandle(writer);
}

// Nor can one open it for writing while it is read, though readers can;
// the write-back's own reopen from the reading stream is let in.
void readingShutsWritersOutButNotItsReopen(Checks& check) {
  FileAccess& files = platformFileAccess();
  OpenedFile loaded = files.openForReading(kPath);
  HANDLE writer = holdOpen(kWidePath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  DWORD refusal = GetLastError();
  check("nobody else can open it for writing while it is read",
        loaded && writer == INVALID_HANDLE_VALUE && refusal == ERROR_SHARING_VIOLATION,
        said(loaded.status) + ", " + std::to_string(refusal));
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  HANDLE reader = holdOpen(kWidePath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  check("others can read it while it is read", reader != INVALID_HANDLE_VALUE,
        std::to_string(GetLastError()));
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  // Read in part, as the reading stream may be when the reopen comes.
  std::uint8_t before[100] = {};
  const std::size_t first = loaded ? loaded.file->read(before, sizeof before) : 0;
  OpenedFile update = loaded ? files.reopenForUpdate(*loaded.file, kPath) : OpenedFile{};
  check("the write-back reopens the file it read", update.file != nullptr, said(update.status));
  // The rest comes from the buffer the first read filled, and the read of
  // the file after it, through the handle taken over, meets the end.
  const Bytes whole = readFile(kPath);
  Bytes rest(whole.size(), 0);
  const std::size_t next = loaded ? loaded.file->read(rest.data(), rest.size()) : 0;
  rest.resize(next);
  // A file cut meanwhile fails the check rather than the reading of it.
  check("the reading stream reads on where it was after the reopen",
        first == sizeof before && whole.size() >= sizeof before &&
            Bytes(before, before + first) == Bytes(whole.begin(), whole.begin() + 100) &&
            rest == Bytes(whole.begin() + 100, whole.end()) && loaded.file->atEnd(),
        std::to_string(first) + " then " + std::to_string(next) + " bytes");
  if (loaded) files.close(*loaded.file);
  if (update) files.close(*update.file);
  // Closed, the reading stream lets writers in again.
  writer = holdOpen(kWidePath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  check("a closed stream shuts nobody out", writer != INVALID_HANDLE_VALUE,
        std::to_string(GetLastError()));
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
}

// A stream given up without its close lets writers in too.
void givenUpStreamShutsNobodyOut(Checks& check) {
  platformFileAccess().openForReading(kPath);
  HANDLE writer = holdOpen(kWidePath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  check("a stream given up shuts nobody out", writer != INVALID_HANDLE_VALUE,
        std::to_string(GetLastError()));
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
}

// While the write-back has it open, nobody else can open it for writing;
// readers can.
void writeBackShutsWritersOut(Checks& check) {
  FileAccess& files = platformFileAccess();
  IoStatus status;
  std::unique_ptr<BufferedStream> file = openForUpdate(files, kPath, status);
  check("the write-back opens the file", file != nullptr, said(status));
  HANDLE writer = holdOpen(kWidePath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  DWORD refusal = GetLastError();
  check("nobody else can open it for writing meanwhile",
        writer == INVALID_HANDLE_VALUE && refusal == ERROR_SHARING_VIOLATION,
        std::to_string(refusal));
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  HANDLE reader = holdOpen(kWidePath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  check("others can still read it", reader != INVALID_HANDLE_VALUE,
        std::to_string(GetLastError()));
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  if (file) files.close(*file);
}

// The exact Unicode name is opened, not the name a code page's best fit
// makes of it.
void nameOutsideTheCodePage(Checks& check) {
  FileAccess& files = platformFileAccess();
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
  OpenedFile opened = files.openForReading(narrowPath(L"caf\u00E9-check.bin"));
  if (opened) files.stateOf(*opened.file, state);
  check("a name outside the code page opens that very file", opened && state.size == 1,
        said(opened.status) + ", " + std::to_string(state.size) + " bytes");
  if (opened) files.close(*opened.file);
  FileState atPath;
  IoStatus looked = files.stateAtPath(narrowPath(L"caf\u00E9-check.bin"), atPath);
  check("its state by name is that file's", looked.ok() && atPath.size == 1, said(looked));
  DeleteFileW(exact);
  DeleteFileW(lookAlike);
}

// Bytes that are no name's encoding name no file: never the name a lossy
// conversion would make of them (a replacement character, or nothing in
// their place).
void bytesOfNoName(Checks& check) {
  FileAccess& files = platformFileAccess();
  const wchar_t* lookAlikes[] = {L"bad\uFFFD-check.bin", L"bad-check.bin"};
  for (const wchar_t* name : lookAlikes) {
    HANDLE made = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    CloseHandle(made);
  }
  for (const char* bad : {"bad\xFF-check.bin", "bad\xED\xA0\x80\xED\xB0\x80-check.bin"}) {
    OpenedFile opened = files.openForReading(bad);
    check("bytes that encode no name are refused, not opened as a look-alike",
          !opened && opened.status.error() == ENOENT, said(opened.status));
    if (opened) files.close(*opened.file);
    FileState state;
    IoStatus looked = files.stateAtPath(bad, state);
    check("and have no state by name", looked.error() == ENOENT, said(looked));
  }
  for (const wchar_t* name : lookAlikes) DeleteFileW(name);
}

void directoryAndDeviceRefused(Checks& check) {
  FileAccess& files = platformFileAccess();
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
void causesInTheWordsOfLinux(Checks& check) {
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
      {ERROR_LOCK_VIOLATION, "Permission denied"},
      {ERROR_FILE_EXISTS, "File exists"},
      {ERROR_BAD_PATHNAME, "No such file or directory"},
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
void sameIndexOnAnotherVolume(Checks& check) {
  Win32Calls calls;
  calls.fileInformation = informationMovingVolume;
  std::unique_ptr<FileAccess> moving = makeWin32FileAccess(calls);
  gLooks = 0;
  gMovesAt = 2;
  checkReport(check, "a file on another volume with the same index is another file", kPath,
              *moving, LoadingFailed, "差し替え");
  check("neither is written", readFile(kPath) == kContent);
}

// A file whose type cannot be told is refused with the cause the system
// gave; one of another type, as what it is. Neither is read or written.
void typeOtherOrUntold(Checks& check) {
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
    OpenedFile opened = typed->openForReading(kPath);
    check(std::string(c.what) + " is refused with its cause",
          !opened && opened.status.error() == c.error, said(opened.status));
    checkReport(check, std::string(c.what) + " gives report 03 and its cause on standard error",
                kPath, *typed, MeasuringFailed, c.cause);
  }
  check("and the file is untouched", readFile(kPath) == kContent);
}

// A write that took bytes and then failed: what it took is put back too.
void failedWriteIsPutBack(Checks& check) {
  const Bytes large = pattern(20 << 20);  // three pieces of the write-back
  writeFile(kPath, large);
  Win32Calls calls;
  calls.writeFile = writeTakingHalfThenFailing;
  std::unique_ptr<FileAccess> failing = makeWin32FileAccess(calls);
  gWrites = 0;
  Printed printed;
  ConversionResult result = complement(kPath, *failing, printed);
  check("a write that took bytes and failed is report 05 with its cause",
        result.failureCode == WriteBackFailed &&
            printed.err.find("No space left on device") != std::string::npos,
        std::to_string(result.failureCode) + " " + printed.err);
  check("and the file is put back whole", readFile(kPath) == large, printed.err);
}

// The records' folder is found by its exact name: a profile folder whose
// name the code page has no letters for keeps them all the same.
void recordsInAProfileNamedOutsideTheCodePage(Checks& check) {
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
  IoStatus made = folder.create("c4ec-1", {std::span<const std::uint8_t>(record)},
                                StateFolder::Lasting::PowerCut, name);
  const std::wstring kept = std::wstring(full) + L"\\byteturn\\" +
                            std::wstring(name.begin(), name.end());
  check("a record is kept in a profile folder named outside the code page",
        made.ok() && GetFileAttributesW(kept.c_str()) != INVALID_FILE_ATTRIBUTES, said(made));
  std::vector<std::uint8_t> content;
  IoStatus taken = folder.take(name, content);
  check("a record its writer holds is held elsewhere for another taker, not denied",
        taken.error() == StateFolder::kHeldElsewhere, said(taken));
  std::vector<std::string> names;
  IoStatus listed = folder.list(names);
  check("and listed from there", listed.ok() && names.size() == 1 && names[0] == name,
        said(listed) + ", " + std::to_string(names.size()) + " names");
  check("its path in a report is that folder's exact name",
        folder.pathOf(name) ==
            narrowPath(std::wstring_view(full, length)) + "\\byteturn\\" + name,
        folder.pathOf(name));
  IoStatus removed = folder.remove(name);
  check("and it is removed from there",
        removed.ok() && GetFileAttributesW(kept.c_str()) == INVALID_FILE_ATTRIBUTES,
        said(removed));
  RemoveDirectoryW((std::wstring(full) + L"\\byteturn").c_str());
  RemoveDirectoryW(profile);
  SetEnvironmentVariableW(L"LOCALAPPDATA", had > 0 && had <= MAX_PATH ? before : nullptr);
}

// The folder is made with those above it; what a killed writer left is
// cleared away, and only what this program made: one that begins as every
// record does. A folder that does not lead from a drive's root or a share
// would be another folder for a run started elsewhere: none is used.
void recordsFolderMadeAndLeftoversCleared(Checks& check) {
  wchar_t before[MAX_PATH + 1];
  DWORD had = GetEnvironmentVariableW(L"LOCALAPPDATA", before, MAX_PATH + 1);
  wchar_t full[MAX_PATH + 1];
  DWORD length = GetFullPathNameW(L"leftover-profile", MAX_PATH + 1, full, nullptr);
  const std::string profile = narrowPath(std::wstring_view(full, length));
  const std::string local = profile + "\\local", records = local + "\\byteturn";
  SetEnvironmentVariableW(L"LOCALAPPDATA", (std::wstring(full) + L"\\local").c_str());
  StateFolder& folder = platformStateFolder();
  const Bytes mark(std::begin(StateFolder::kRecordMark), std::end(StateFolder::kRecordMark));
  std::string name;
  IoStatus made = folder.create("1-2", {std::span<const std::uint8_t>(mark)},
                                StateFolder::Lasting::PowerCut, name);
  check("the state folder is made with the folders above it", made.ok(), said(made));
  folder.release(name);
  writeFile(records + "\\7-8-99.part", mark);
  // Not of this program: without the mark, or named otherwise.
  const char* kept[] = {"b-c-97.part", "notes.part", "9-a-96-1.part", ".part",
                        "notes.rec",   "1-2.rec",    ".rec"};
  writeFile(records + "\\b-c-97.part", {1, 2, 3});
  for (const char* other : kept)
    if (other[0] != 'b') writeFile(records + "\\" + other, mark);
  std::vector<std::string> names;
  IoStatus listed = folder.list(names);
  check("a record is listed beside leftovers, and they are not",
        listed.ok() && names.size() == 1 && names[0] == name,
        said(listed) + ", " + std::to_string(names.size()) + " names");
  check("an unfinished record of this program is cleared away",
        GetFileAttributesA((records + "\\7-8-99.part").c_str()) == INVALID_FILE_ATTRIBUTES);
  for (const char* left : kept)
    check(std::string("a leftover not of this program stays, ") + left,
          readFile(records + "\\" + left) == (left[0] == 'b' ? Bytes{1, 2, 3} : mark));
  for (const char* left : kept) std::remove((records + "\\" + left).c_str());
  check("and the record is removed", folder.remove(name).ok());
  RemoveDirectoryA(records.c_str());
  RemoveDirectoryA(local.c_str());
  RemoveDirectoryA(profile.c_str());

  for (const wchar_t* relative : {L"relative-profile", L"\\relative-profile", L"C:relative"}) {
    SetEnvironmentVariableW(L"LOCALAPPDATA", relative);
    IoStatus refused = folder.create("1-2", {std::span<const std::uint8_t>(mark)},
                                     StateFolder::Lasting::PowerCut, name);
    check("no record where the profile folder is not a path from the root, " +
              narrowPath(relative),
          refused.error() == ENOENT &&
              GetFileAttributesW(L"relative-profile") == INVALID_FILE_ATTRIBUTES,
          said(refused));
  }
  SetEnvironmentVariableW(L"LOCALAPPDATA", had > 0 && had <= MAX_PATH ? before : nullptr);
}

struct NamedCase {
  const char* name;
  void (*run)(Checks&);
};

const NamedCase kCases[] = {
    {"update open", updateOpenKeepsTheContent},
    {"write, sync, cut and close", writeSyncCutAndClose},
    {"read past the end", readPastTheEnd},
    {"missing file", missingFile},
    {"cut while reading", readingFileCannotBeCut},
    {"another program writing", writerShutsTheReadingOut},
    {"reading and its reopen", readingShutsWritersOutButNotItsReopen},
    {"stream given up", givenUpStreamShutsNobodyOut},
    {"write-back sharing", writeBackShutsWritersOut},
    {"name outside the code page", nameOutsideTheCodePage},
    {"bytes of no name", bytesOfNoName},
    {"directory and device", directoryAndDeviceRefused},
    {"causes", causesInTheWordsOfLinux},
    {"same index on another volume", sameIndexOnAnotherVolume},
    {"other or untold type", typeOtherOrUntold},
    {"failed write put back", failedWriteIsPutBack},
    {"records in a profile outside the code page", recordsInAProfileNamedOutsideTheCodePage},
    {"records folder made, leftovers cleared", recordsFolderMadeAndLeftoversCleared},
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> chosen(argv + 1, argv + argc);
  if (chosen.size() == 1 && chosen[0] == "--list") {
    for (const NamedCase& c : kCases) std::printf("%s\n", c.name);
    return 0;
  }
  for (const std::string& name : chosen) {
    bool known = false;
    for (const NamedCase& c : kCases) known = known || name == c.name;
    if (!known) {
      std::printf("FAIL %s / no such case: --list lists them\n", name.c_str());
      return 1;
    }
  }
  int failures = 0;
  for (const NamedCase& c : kCases) {
    if (!chosen.empty() && std::find(chosen.begin(), chosen.end(), c.name) == chosen.end())
      continue;
    // Each case starts from the same file; what one leaves behind is no
    // other's concern.
    writeFile(kPath, kContent);
    Checks check(c.name);
    try {
      c.run(check);
    } catch (const std::exception& failure) {
      check("runs to its end", false, std::string("stopped by ") + failure.what());
    }
    if (check.made() == 0) check("makes its checks", false, "none was made");
    failures += check.failures();
    std::remove(kPath.c_str());
  }
  return failures;
}
