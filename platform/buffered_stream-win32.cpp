/*
 * Reads, closes and repositions files through single Win32 calls, returning failures as an
 * IoStatus.
 */
#include <windows.h>

#include <algorithm>

#include "platform/buffered_stream.h"
#include "platform/windows_error.h"

// Windows has no signals that cut a call short.

IoStatus readFromHandle(FileHandle handle, void* into, std::size_t size, std::size_t& got) {
  got = 0;
  DWORD done = 0;
  // A size over 1 GiB is cut to that, which fits a DWORD; the caller gets a short read.
  const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size, 0x40000000));
  if (!ReadFile(static_cast<HANDLE>(handle), into, asked, &done, nullptr)) {
    // The end may be reported as an error: `got` stays 0, which the stream takes as the end.
    if (GetLastError() == ERROR_HANDLE_EOF) return {};
    return lastWindowsFailure();
  }
  got = done;
  return {};
}

IoStatus closeHandle(FileHandle handle) {
  return CloseHandle(static_cast<HANDLE>(handle)) ? IoStatus() : lastWindowsFailure();
}

IoStatus movePositionAlike(FileHandle from, FileHandle to) {
  LARGE_INTEGER at{}, none{};
  // Moving by zero only reads the position into `at`.
  if (!SetFilePointerEx(static_cast<HANDLE>(from), none, &at, FILE_CURRENT) ||
      !SetFilePointerEx(static_cast<HANDLE>(to), at, nullptr, FILE_BEGIN))
    return lastWindowsFailure();
  return {};
}
