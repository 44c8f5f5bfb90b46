#pragma once

#include <windows.h>

#include <memory>

#include "platform/file_access.h"

/// The status the system gave the call under the Windows call that failed
/// last on this thread: it tells apart causes that the call's error lumps
/// together. 0 where the system cannot say.
LONG WINAPI lastSystemStatus();

/// The Windows calls of the file operations that the tests stand in for, to
/// show what Wine cannot: a file that seems to move to another volume, a
/// write that takes some bytes and then fails, a type that cannot be told, a
/// file deleted while it is held, a deletion still pending.
struct Win32Calls {
  BOOL(WINAPI* fileInformation)(HANDLE, LPBY_HANDLE_FILE_INFORMATION) = GetFileInformationByHandle;
  BOOL(WINAPI* fileInformationOfClass)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD) =
      GetFileInformationByHandleEx;
  BOOL(WINAPI* writeFile)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED) = WriteFile;
  DWORD(WINAPI* fileType)(HANDLE) = GetFileType;
  LONG(WINAPI* systemStatus)() = lastSystemStatus;
};

/// The Windows file operations, making those calls through `calls`.
std::unique_ptr<FileAccess> makeWin32FileAccess(const Win32Calls& calls);
