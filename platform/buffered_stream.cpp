#include "platform/buffered_stream.h"

#include <algorithm>
#include <cerrno>
#include <new>

void BufferedStream::FreeBuffer::operator()(char* buffer) const {
  operator delete[](buffer, std::align_val_t{kBufferAlignment}, std::nothrow);
}

BufferedStream::BufferedStream(std::FILE* stream)
    : stream_(stream),
      buffer_(static_cast<char*>(operator new[](kBufferSize, std::align_val_t{kBufferAlignment},
                                                std::nothrow))) {
  // Without the buffer the stream still works, in the library's own steps.
  if (buffer_) std::setvbuf(stream_, buffer_.get(), _IOFBF, kBufferSize);
  // An unbuffered stream (one a test watches request by request) keeps the
  // library's own steps: its buffer is not moved.
  movable_ = buffer_ && readsInto(stream_, buffer_.get());
}

BufferedStream::~BufferedStream() {
  if (stream_ != nullptr) std::fclose(stream_);
}

std::size_t BufferedStream::readFew(void* into, std::size_t size) {
  return readBytes(into, size, stream_);
}

std::size_t BufferedStream::readOnAfterFailure(void* into, std::size_t size, std::size_t got) {
  // errno still holds the failure's reason.
  while (got < size && readStatus_ && errorSeen(stream_)) {
    IoStatus failure = IoStatus::lastFailure();
    if (failure.error() != EINTR) {
      readStatus_ = failure;
      break;
    }
    // Cut short by a signal: the file is fine, read on.
    std::clearerr(stream_);
    got += readBytes(static_cast<char*>(into) + got, size - got, stream_);
  }
  return got;
}

std::size_t BufferedStream::takeHeld(void* into, std::size_t size) {
  const std::size_t count = std::min(size, heldBytes(stream_));
  if (count == 0) return 0;
  const char* taken = takeFromBuffer(count, stream_);
  if (taken == nullptr) return 0;
  if (taken != into) std::memcpy(into, taken, count);
  return count;
}

std::size_t BufferedStream::readInPlaceOnward(std::uint8_t* into, std::size_t size,
                                              std::uint8_t* end) {
  if (!movable_ || end < into + size) return read(into, size);
  // What the buffer still holds comes first: in place where it was read so.
  std::size_t got = takeHeld(into, size);
  while (got < size) {
    // The buffer is empty. It moves to where the next byte belongs, and the
    // library fills it with one read of the file, as much as its own buffer
    // would take; a read that brings less is followed by another window.
    std::uint8_t* window = into + got;
    moveBuffer(stream_, reinterpret_cast<char*>(window),
               std::min(kBufferSize, static_cast<std::size_t>(end - window)));
    region_ = true;
    if (nextByte(stream_) == EOF) {
      if (!errorSeen(stream_)) break;
      IoStatus failure = IoStatus::lastFailure();
      if (failure.error() != EINTR) {
        if (readStatus_) readStatus_ = failure;
        break;
      }
      // Cut short by a signal: the file is fine, read on.
      std::clearerr(stream_);
      continue;
    }
    // That byte, and those the read brought with it, are in place.
    ++got;
    got += takeHeld(into + got, size - got);
  }
  return got;
}

std::size_t BufferedStream::readAfterRegion(void* into, std::size_t size) {
  std::size_t got = takeHeld(into, size);
  if (got == size) return got;
  // Left empty in the region, the buffer goes back to the stream's own, so
  // no later read lands in the region.
  moveBuffer(stream_, buffer_.get(), kBufferSize);
  region_ = false;
  return got + read(static_cast<char*>(into) + got, size - got);
}

IoStatus BufferedStream::close() {
  companion_.reset();
  std::FILE* stream = stream_;
  stream_ = nullptr;
  if (stream == nullptr) return IoStatus::failure(EBADF);
  if (std::fclose(stream) == 0) return {};
  // Cut short by a signal, it closed all the same; never closed twice.
  return errno == EINTR ? IoStatus() : IoStatus::lastFailure();
}
