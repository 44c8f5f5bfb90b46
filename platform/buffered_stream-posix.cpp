/*
 * Makes one system call per read or close and hands EINTR up as a failure: the stream itself
 * repeats the read and takes the close as done.
 */
#include <unistd.h>

#include <algorithm>
#include <limits>

#include "platform/buffered_stream.h"

IoStatus readFromHandle(FileHandle handle, void* into, std::size_t size, std::size_t& got) {
  got = 0;
  // A count the call can return whole.
  size = std::min<std::size_t>(size, std::numeric_limits<ssize_t>::max());
  ssize_t result = ::read(handle, into, size);
  if (result < 0) return IoStatus::lastFailure();
  got = static_cast<std::size_t>(result);
  return {};
}

IoStatus closeHandle(FileHandle handle) {
  return ::close(handle) == 0 ? IoStatus() : IoStatus::lastFailure();
}

IoStatus movePositionAlike(FileHandle from, FileHandle to) {
  // A pipe has no position, so this fails and `to` stays unmoved.
  off_t at = ::lseek(from, 0, SEEK_CUR);
  if (at < 0 || ::lseek(to, at, SEEK_SET) < 0) return IoStatus::lastFailure();
  return {};
}
