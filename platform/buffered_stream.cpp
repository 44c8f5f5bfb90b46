#include "platform/buffered_stream.h"

#include <algorithm>
#include <cerrno>
#include <new>

void BufferedStream::FreeBuffer::operator()(std::uint8_t* buffer) const {
  operator delete[](buffer, std::align_val_t{kBufferAlignment}, std::nothrow);
}

BufferedStream::BufferedStream(FileHandle handle)
    : handle_(handle),
      buffer_(static_cast<std::uint8_t*>(operator new[](
          kBufferSize, std::align_val_t{kBufferAlignment}, std::nothrow))) {
  // Without the buffer the stream still works, a page at a time.
  bufferSize_ = buffer_ ? kBufferSize : sizeof spare_;
  next_ = last_ = buffer();
}

BufferedStream::~BufferedStream() {
  if (open_) closeHandle(handle_);
}

IoStatus BufferedStream::readFile(void* into, std::size_t size, std::size_t& got) {
  return readFromHandle(handle_, into, size, got);
}

IoStatus BufferedStream::closeFile() { return closeHandle(handle_); }

bool BufferedStream::refill(std::uint8_t* at, std::size_t size) {
  next_ = last_ = at;
  // The end, once met, stays: the file is not read again.
  if (atEnd_) return false;
  std::size_t got = 0;
  IoStatus status;
  // Cut short by a signal, the read did nothing: it is made again.
  do status = readFile(at, size, got);
  while (status.error() == EINTR);
  if (!status) {
    if (readStatus_) readStatus_ = status;
    return false;
  }
  if (got == 0) {
    atEnd_ = true;
    return false;
  }
  last_ = at + got;
  return true;
}

std::size_t BufferedStream::takeHeld(std::uint8_t* into, std::size_t size) {
  const std::size_t count = std::min(size, held());
  // Held bytes read in place are where they belong already.
  if (count > 0 && next_ != into) std::memmove(into, next_, count);
  next_ += count;
  return count;
}

std::size_t BufferedStream::readOnward(std::uint8_t* into, std::size_t size) {
  std::size_t got = takeHeld(into, size);
  // The buffer is empty: one read of the file fills it for this request and
  // those after it.
  while (got < size && refill(buffer(), bufferSize_)) got += takeHeld(into + got, size - got);
  return got;
}

std::size_t BufferedStream::skipOnward(std::size_t size) {
  std::size_t got = std::min(size, held());
  next_ += got;
  while (got < size && refill(buffer(), bufferSize_)) {
    const std::size_t count = std::min(size - got, held());
    next_ += count;
    got += count;
  }
  return got;
}

std::size_t BufferedStream::readInPlaceOnward(std::uint8_t* into, std::size_t size,
                                              std::uint8_t* end) {
  if (end < into + size) return readOnward(into, size);
  // What the buffer still holds comes first: in place where it was read so.
  std::size_t got = takeHeld(into, size);
  // The buffer is empty. The file is read where the next byte belongs, as
  // much as the buffer would take; a read that brings less is followed by
  // another, from where it ended.
  while (got < size) {
    std::uint8_t* window = into + got;
    if (!refill(window, std::min(bufferSize_, static_cast<std::size_t>(end - window)))) break;
    got += takeHeld(window, size - got);
  }
  return got;
}

IoStatus BufferedStream::takeOverHandle(FileHandle other) {
  if (IoStatus moved = movePositionAlike(handle_, other); !moved) {
    closeHandle(other);
    return moved;
  }
  if (open_) closeHandle(handle_);
  handle_ = other;
  open_ = true;
  return {};
}

IoStatus BufferedStream::close() {
  if (!open_) return IoStatus::failure(EBADF);
  open_ = false;
  IoStatus closed = closeFile();
  // Cut short by a signal, it closed all the same; never closed twice.
  return closed.error() == EINTR ? IoStatus() : closed;
}
