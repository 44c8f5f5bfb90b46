#pragma once

#include <cerrno>

/// How one call to the system ended: done, or failed with the error number
/// that call left. The number is taken at the call itself, so nothing that
/// runs between the failure and its report (a progress line, a close) can
/// change what the report says.
class IoStatus {
 public:
  /// Not an errno value: the path names something other than a regular file
  /// (a FIFO, a device), which byteturn never reads or writes.
  static constexpr int kNotRegularFile = -1;
  /// Not an errno value: another program has the file open in a way that
  /// shuts this open out (Windows' sharing violation).
  static constexpr int kSharingViolation = -2;
  /// Not an errno value: another run of byteturn (or another program that
  /// locks files alike) holds the file.
  static constexpr int kHeldByAnotherRun = -3;
  /// Not an errno value: a folder or file that is not the user's alone
  /// (another user's, writable by others, or a symbolic link).
  static constexpr int kNotOwnAlone = -4;
  /// Not an errno value: a part of the path ends in a dot or a blank, which
  /// Windows drops when it opens a file by name: it would open another one.
  static constexpr int kNameRewritten = -5;

  /// Done.
  IoStatus() = default;

  /// Failed for `error` (an errno value, or one of those above).
  static IoStatus failure(int error) { return IoStatus(error != 0 ? error : EIO); }

  /// The failure of the call that has just returned, from errno. A call that
  /// failed without saying why counts as an input/output error.
  static IoStatus lastFailure() { return failure(errno); }

  bool ok() const { return error_ == 0; }
  explicit operator bool() const { return ok(); }

  /// The error number; 0 when done.
  int error() const { return error_; }

 private:
  explicit IoStatus(int error) : error_(error) {}
  int error_ = 0;
};
