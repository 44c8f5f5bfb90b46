// The Windows adapter's mappings, each a table of cases, run under Wine by
// the Windows tests: the echo of a name in Shift_JIS, the causes that mean a
// file is gone, the stored size of a sparse or compressed file, the mark a
// change leaves, and the bytes a failing write took. Where Wine cannot show
// a case (it makes no file sparse or compressed, no write fails halfway) a
// stand-in for one Windows call shows it, and the conversion itself runs on
// a real file. One line "ok <check>" or "FAIL <check>: <detail>" per check,
// and the number of failures as the exit status.
#include <windows.h>

#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "conversion/convert_file.h"
#include "tests/windows/check_files.h"
#include "platform/error_text.h"
#include "platform/file_access.h"
#include "platform/console_text.h"
#include "platform/state_folder.h"
#include "platform/win32_calls.h"
#include "platform/windows_error.h"

namespace {

int gFailures = 0;

void check(const std::string& name, bool condition, const std::string& detail = "") {
  if (condition) {
    std::printf("ok %s\n", name.c_str());
  } else {
    std::printf("FAIL %s: %s\n", name.c_str(), detail.c_str());
    ++gFailures;
  }
}

std::string hex(const std::string& bytes) {
  std::string out;
  char digits[4];
  for (unsigned char byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02X ", byte);
    out += digits;
  }
  return out;
}

/// A file of `size` zero bytes that the disk stores none of: extended by
/// its end alone, which Wine makes a hole of.
void writeHole(const std::string& path, std::uint64_t size) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
  SetEndOfFile(file);
  CloseHandle(file);
}

Bytes complemented(Bytes bytes) {
  for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(~byte);
  return bytes;
}


// The echo: one mark for each character Shift_JIS has not, a character
// outside the Basic Multilingual Plane (two units) or a lone surrogate
// alike, and never the look-alike a best fit would make of it.
void echoCases() {
  const std::string mark = "\x81\xAC";  // the geta mark
  struct Case {
    const char* what;
    std::wstring name;
    std::string echoed;
  };
  const Case cases[] = {
      {"a character beyond the plane between others", L"a\U00020B9Fb.bin",
       "a" + mark + "b.bin"},
      {"two characters beyond the plane", L"\U0001F600\U0001F4BE", mark + mark},
      {"one beyond the plane at the end", L"x\U0001F600", "x" + mark},
      {"a lone high surrogate", std::wstring(L"\xD800") + L"x", mark + "x"},
      {"a lone low surrogate", std::wstring(L"\xDC00"), mark},
      {"two high surrogates", std::wstring(L"\xD800\xD801"), mark + mark},
      {"a low before a high", std::wstring(L"\xDC00\xD800"), mark + mark},
      {"a yen sign, not a backslash", L"\u00A5100", mark + "100"},
      {"e with an acute accent, not e", L"caf\u00E9", "caf" + mark},
      {"a broken bar, not a vertical bar", L"\u00A6", mark},
      {"a wave dash, not the full-width tilde", L"\u301C", mark},
      {"a double vertical line, not the parallel sign", L"\u2016", mark},
      {"a minus sign, not the full-width hyphen-minus", L"\u2212", mark},
      {"an overline, not a tilde", L"\u203E", mark},
      {"the full-width tilde as itself", L"\uFF5E", "\x81\x60"},
      {"the parallel sign as itself", L"\u2225", "\x81\x61"},
      {"the full-width hyphen-minus as itself", L"\uFF0D", "\x81\x7C"},
      {"kanji and half-width katakana as themselves", L"\u65E5\u672C\uFF71",
       "\x93\xFA\x96\x7B\xB1"},
      {"a backslash as itself", L"a\\b", "a\\b"},
  };
  for (const Case& c : cases) {
    const std::string got = consoleText(c.name);
    check(std::string("echo: ") + c.what, got == c.echoed,
          hex(got) + "echoed, wanted " + hex(c.echoed));
  }
}

// A file deleted while a handle holds it is gone, as Linux says it, whatever
// call tells it: never an error of the disk.
void goneCases() {
  const unsigned long codes[] = {ERROR_DELETE_PENDING, ERROR_FILE_NOT_FOUND,
                                 ERROR_PATH_NOT_FOUND};
  for (unsigned long code : codes) {
    IoStatus status = windowsFailure(code);
    const std::string words = status.ok() ? "done" : errorText(status.error());
    check("gone: Windows error " + std::to_string(code) + " says the file is not there",
          !status.ok() && status.error() == ENOENT && words == "No such file or directory",
          words);
  }
}

// A stand-in for the system's status of the call that failed last.
LONG gSystemStatus = 0;
LONG WINAPI systemStatusStandIn() { return gSystemStatus; }

// A file whose deletion is pending (deleted while another program still
// holds it) refuses to be opened with "access denied", and only the
// system's status says why: such a file is gone. Wine never keeps a deleted
// file pending, but it refuses a folder opened as a file with "access
// denied" too, which stands in for it here; with the status of a folder it
// is a folder, as ever.
void pendingDeletionCases() {
  const char* folder = "adapter-pending";
  CreateDirectoryA(folder, nullptr);
  struct Case {
    const char* what;
    unsigned long status;
    int error;
  };
  const Case cases[] = {
      {"a deletion pending", 0xC0000056, ENOENT},
      {"a file deleted under its handle", 0xC0000123, ENOENT},
      {"a folder", 0xC00000BA, EISDIR},
      {"a want of rights", 0xC0000022, EISDIR},
  };
  for (const Case& c : cases) {
    Win32Calls calls;
    calls.systemStatus = systemStatusStandIn;
    gSystemStatus = static_cast<LONG>(c.status);
    std::unique_ptr<FileAccess> files = makeWin32FileAccess(calls);
    OpenedFile opened = files->openForReading(folder);
    const std::string said =
        opened ? "opened" : std::to_string(opened.status.error()) + " " +
                                errorText(opened.status.error());
    check(std::string("gone: access denied with the status of ") + c.what + " reads as " +
              errorText(c.error),
          !opened && opened.status.error() == c.error, said);
    if (opened) files->close(*opened.file);
    if (c.error == ENOENT) {
      Printed printed;
      ConversionResult result = complement(folder, *files, printed);
      check(std::string("gone: ") + c.what + ": report 03, the file not there",
            result.failureCode == MeasuringFailed &&
                printed.err.find("No such file or directory") != std::string::npos,
            std::to_string(result.failureCode) + " " + printed.err);
    }
  }
  gSystemStatus = 0;
  RemoveDirectoryA(folder);
}

// A stand-in for the file's standard information that says it is deleted
// (as Windows does of a file deleted while a handle holds it, which keeps
// its name until the last handle is closed; Wine removes it outright) from
// the gDeletedAt-th look on; 0 never. And a write that notes the looks
// before the first, and, where asked, has the file deleted from then on.
int gStandardLooks = 0;
int gDeletedAt = 0;
int gLooksBeforeWrite = -1;
bool gDeletedByTheWrite = false;

BOOL WINAPI standardDeletedFrom(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID into,
                                DWORD size) {
  BOOL got = GetFileInformationByHandleEx(handle, kind, into, size);
  if (got && kind == FileStandardInfo && ++gStandardLooks >= gDeletedAt && gDeletedAt > 0)
    static_cast<FILE_STANDARD_INFO*>(into)->DeletePending = TRUE;
  return got;
}

BOOL WINAPI writeNotingLooks(HANDLE handle, LPCVOID data, DWORD size, LPDWORD done,
                             LPOVERLAPPED at) {
  if (gLooksBeforeWrite < 0) {
    gLooksBeforeWrite = gStandardLooks;
    if (gDeletedByTheWrite) gDeletedAt = gStandardLooks + 1;
  }
  return WriteFile(handle, data, size, done, at);
}

// Deleted while the conversion holds it, before its write or during it, the
// file is reported as deleted, never as a failure of the disk; what was
// written of it is put back all the same.
void deletedWhileHeldCases() {
  const std::string path = "adapter-deleted.bin";
  const Bytes content = pattern(20 << 20);  // three pieces of the write-back
  Win32Calls calls;
  calls.fileInformationOfClass = standardDeletedFrom;
  calls.writeFile = writeNotingLooks;
  auto run = [&](int deletedAt, bool byTheWrite, Printed& printed) {
    writeFile(path, content);
    std::unique_ptr<FileAccess> files = makeWin32FileAccess(calls);
    gStandardLooks = 0;
    gDeletedAt = deletedAt;
    gLooksBeforeWrite = -1;
    gDeletedByTheWrite = byTheWrite;
    return complement(path, *files, printed);
  };
  Printed printed;
  ConversionResult result = run(0, false, printed);
  const int looksBeforeWrite = gLooksBeforeWrite;
  check("gone: a file nobody deletes is converted",
        result.failureCode == Converted && readFile(path) == complemented(content),
        std::to_string(result.failureCode) + " " + printed.err);
  struct Case {
    const char* what;
    int deletedAt;
    bool byTheWrite;
    const char* report;
    const char* said;  // the report's words on standard error
  };
  const Case cases[] = {
      {"deleted after it is measured", 2, false, "changed after loading", "読み込んだ後に"},
      {"deleted during the write", 0, true, "deleted", "削除された"},
  };
  for (const Case& c : cases) {
    result = run(c.deletedAt, c.byTheWrite, printed);
    const Bytes after = readFile(path);
    check(std::string("gone: a file ") + c.what + " is report 05 as " + c.report +
              ", never an input/output error",
          looksBeforeWrite > 0 && result.failureCode == WriteBackFailed &&
              printed.err.find(c.said) != std::string::npos &&
              printed.err.find("Input/output error") == std::string::npos,
          std::to_string(result.failureCode) + " " + printed.err);
    check(std::string("gone: a file ") + c.what + " is left as it was", after == content,
          printed.err);
  }
  gDeletedAt = 0;
  gDeletedByTheWrite = false;
  std::remove(path.c_str());
}

// Stand-ins for the file's information: attributes Wine never gives, added
// to the real ones; and times that move with every look after the first.
DWORD gAddedAttributes = 0;
bool gCreationMoves = false;
bool gLastWriteMoves = false;
int gInformationLooks = 0;

BOOL WINAPI informationAltered(HANDLE handle, LPBY_HANDLE_FILE_INFORMATION info) {
  BOOL got = GetFileInformationByHandle(handle, info);
  if (!got) return got;
  info->dwFileAttributes |= gAddedAttributes;
  const DWORD step = static_cast<DWORD>(gInformationLooks++) * 10000000u;
  if (gCreationMoves) info->ftCreationTime.dwLowDateTime += step;
  if (gLastWriteMoves) info->ftLastWriteTime.dwLowDateTime += step;
  return got;
}

// A sparse or compressed file may need room the disk has not set aside for
// it, which Windows cannot make sure of beforehand: such a file, stored in
// fewer bytes than it holds, is not written. Any other file stores whole
// (a small one may keep no bytes of its own apart), and is written.
void storedSizeCases() {
  const std::string path = "adapter-stored.bin";
  const std::uint64_t size = 4 << 20;
  struct Case {
    const char* what;
    DWORD attributes;
    bool hole;
    bool converts;
  };
  const Case cases[] = {
      {"a sparse file with holes", FILE_ATTRIBUTE_SPARSE_FILE, true, false},
      {"a compressed file stored in fewer bytes", FILE_ATTRIBUTE_COMPRESSED, true, false},
      {"a sparse and compressed file with holes",
       FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_COMPRESSED, true, false},
      {"a sparse file stored whole", FILE_ATTRIBUTE_SPARSE_FILE, false, true},
      {"a compressed file stored whole", FILE_ATTRIBUTE_COMPRESSED, false, true},
      {"a plain file the disk stores in fewer bytes", 0, true, true},
  };
  for (const Case& c : cases) {
    const Bytes zeros(size, 0);
    if (c.hole) {
      writeHole(path, size);
    } else {
      writeFile(path, zeros);
    }
    Win32Calls calls;
    calls.fileInformation = informationAltered;
    std::unique_ptr<FileAccess> files = makeWin32FileAccess(calls);
    gAddedAttributes = c.attributes;
    gCreationMoves = gLastWriteMoves = false;
    Printed printed;
    ConversionResult result = complement(path, *files, printed);
    const Bytes after = readFile(path);
    if (c.converts) {
      check(std::string("stored size: ") + c.what + " is converted",
            result.failureCode == Converted && after == complemented(zeros),
            std::to_string(result.failureCode) + " " + printed.err);
    } else {
      check(std::string("stored size: ") + c.what + " is report 05 and left as it was",
            result.failureCode == WriteBackFailed &&
                printed.err.find("疎なファイル") != std::string::npos && after == zeros,
            std::to_string(result.failureCode) + " " + printed.err);
    }
  }
  gAddedAttributes = 0;
  std::remove(path.c_str());
}

// A change is told by the last-write time: a creation time that moves
// (a file system that sets it anew, a tool that copies it over) changes no
// byte, and a last-write time that moves while the file is read means the
// bytes read may not be the file's.
void changeMarkCases() {
  const std::string path = "adapter-mark.bin";
  const Bytes content = pattern(3 << 20);
  struct Case {
    const char* what;
    bool creationMoves, lastWriteMoves;
    bool converts;
  };
  const Case cases[] = {
      {"a creation time that moves is no change", true, false, true},
      {"a last-write time that moves while the file is loaded is a change", false, true, false},
      {"times that stay are no change", false, false, true},
  };
  for (const Case& c : cases) {
    writeFile(path, content);
    Win32Calls calls;
    calls.fileInformation = informationAltered;
    std::unique_ptr<FileAccess> files = makeWin32FileAccess(calls);
    gCreationMoves = c.creationMoves;
    gLastWriteMoves = c.lastWriteMoves;
    gInformationLooks = 0;
    Printed printed;
    ConversionResult result = complement(path, *files, printed);
    const Bytes after = readFile(path);
    if (c.converts) {
      check(std::string("change mark: ") + c.what + ": converted",
            result.failureCode == Converted && after == complemented(content),
            std::to_string(result.failureCode) + " " + printed.err);
    } else {
      check(std::string("change mark: ") + c.what + ": report 04, nothing written",
            result.failureCode == LoadingFailed &&
                printed.err.find("読み込みの間に") != std::string::npos && after == content,
            std::to_string(result.failureCode) + " " + printed.err);
    }
  }
  gCreationMoves = gLastWriteMoves = false;
  std::remove(path.c_str());
}

// A stand-in write that follows a script, one step for each call: take the
// whole request, a part of it (in sixteenths), or a part and then fail as a
// full disk does.
struct WriteStep {
  unsigned sixteenths;  ///< of the request taken
  bool fails;
};
std::vector<WriteStep> gScript;
std::size_t gWriteCalls = 0;

BOOL WINAPI scriptedWrite(HANDLE handle, LPCVOID data, DWORD size, LPDWORD done,
                          LPOVERLAPPED at) {
  // A conversion writes its few pieces in a few calls: one that goes on
  // writing without end is failed, so that its case fails instead of hanging.
  if (++gWriteCalls > gScript.size() + 1000) {
    *done = 0;
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  if (gWriteCalls > gScript.size()) return WriteFile(handle, data, size, done, at);
  const WriteStep step = gScript[gWriteCalls - 1];
  *done = 0;
  const DWORD taken = static_cast<DWORD>(std::uint64_t{size} * step.sixteenths / 16);
  if (taken > 0 && !WriteFile(handle, data, taken, done, at)) return FALSE;
  if (step.fails) {
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  }
  return TRUE;
}

// What a failing write took before it failed is counted, so that putting
// the file back covers it too, wherever it fails: at the first write, after
// one that took only a part, or having taken the whole request.
void failingWriteCases() {
  const std::string path = "adapter-write.bin";
  const Bytes content = pattern(20 << 20);  // three pieces of the write-back
  struct Case {
    const char* what;
    std::vector<WriteStep> script;
    bool converts;
  };
  const Case cases[] = {
      {"the first write takes half and fails", {{8, true}}, false},
      {"the first write takes one sixteenth and fails", {{1, true}}, false},
      {"a part, then the rest of the piece taken in part and failing",
       {{16, false}, {4, false}, {8, true}}, false},
      {"a write that takes the whole request and fails", {{16, false}, {16, true}}, false},
      {"a write that takes nothing and fails", {{16, false}, {0, true}}, false},
      {"writes that each take a part only, then the rest", {{4, false}, {8, false}, {2, false}},
       true},
  };
  for (const Case& c : cases) {
    writeFile(path, content);
    Win32Calls calls;
    calls.writeFile = scriptedWrite;
    std::unique_ptr<FileAccess> files = makeWin32FileAccess(calls);
    gScript = c.script;
    gWriteCalls = 0;
    Printed printed;
    ConversionResult result = complement(path, *files, printed);
    const Bytes after = readFile(path);
    if (c.converts) {
      check(std::string("failing write: ") + c.what + ": converted whole",
            result.failureCode == Converted && after == complemented(content),
            std::to_string(result.failureCode) + " " + printed.err);
    } else {
      check(std::string("failing write: ") + c.what + ": report 05 with its cause",
            result.failureCode == WriteBackFailed &&
                printed.err.find("No space left on device") != std::string::npos,
            std::to_string(result.failureCode) + " " + printed.err);
      check(std::string("failing write: ") + c.what + ": the file is put back whole",
            after == content, printed.err);
    }
  }
  gScript.clear();
  std::remove(path.c_str());
}

}  // namespace

int main() {
  echoCases();
  goneCases();
  pendingDeletionCases();
  deletedWhileHeldCases();
  storedSizeCases();
  changeMarkCases();
  failingWriteCases();
  return gFailures;
}
