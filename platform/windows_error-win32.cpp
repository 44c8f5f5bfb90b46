/*
 * Sorts Windows error codes into a smaller set of IoStatus failures through one switch. Several
 * codes share a result, so the exact Windows code cannot be recovered from it.
 */
#include "platform/windows_error.h"

#include <windows.h>

#include <cerrno>

IoStatus windowsFailure(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    // A file awaiting deletion can no longer be opened, so it counts as absent.
    case ERROR_DELETE_PENDING: return IoStatus::failure(ENOENT);
    case ERROR_FILENAME_EXCED_RANGE:
    // Despite its name, this is the system's code for a file name that is too long.
    case ERROR_BUFFER_OVERFLOW: return IoStatus::failure(ENAMETOOLONG);
    case ERROR_DIRECTORY: return IoStatus::failure(ENOTDIR);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return IoStatus::failure(EEXIST);
    case ERROR_ACCESS_DENIED:
    case ERROR_LOCK_VIOLATION:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_CANNOT_MAKE: return IoStatus::failure(EACCES);
    case ERROR_PRIVILEGE_NOT_HELD: return IoStatus::failure(EPERM);
    // Kept apart from the EACCES group above, so a file held open elsewhere can be told from a
    // refused permission.
    case ERROR_SHARING_VIOLATION: return IoStatus::failure(IoStatus::kSharingViolation);
    case ERROR_WRITE_PROTECT: return IoStatus::failure(EROFS);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return IoStatus::failure(ENOSPC);
    case ERROR_TOO_MANY_OPEN_FILES: return IoStatus::failure(EMFILE);
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
    case ERROR_NONPAGED_SYSTEM_RESOURCES:
    case ERROR_PAGED_SYSTEM_RESOURCES:
    case ERROR_WORKING_SET_QUOTA:
    case ERROR_COMMITMENT_LIMIT: return IoStatus::failure(ENOMEM);
    case ERROR_FILE_TOO_LARGE: return IoStatus::failure(EFBIG);
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK: return IoStatus::failure(EINVAL);
    case ERROR_INVALID_HANDLE: return IoStatus::failure(EBADF);
    case ERROR_DEV_NOT_EXIST: return IoStatus::failure(ENODEV);
    case ERROR_NOT_SAME_DEVICE: return IoStatus::failure(EXDEV);
    case ERROR_BROKEN_PIPE: return IoStatus::failure(EPIPE);
    case ERROR_CALL_NOT_IMPLEMENTED: return IoStatus::failure(ENOSYS);
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION: return IoStatus::failure(EOPNOTSUPP);
    // A bad sector, a device gone or not ready, and whatever else.
    default: return IoStatus::failure(EIO);
  }
}

// The code is kept per thread and later Windows calls may overwrite it, so call this before any
// cleanup such as CloseHandle.
IoStatus lastWindowsFailure() { return windowsFailure(GetLastError()); }
