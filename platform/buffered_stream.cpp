#include "platform/buffered_stream.h"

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

IoStatus BufferedStream::close() {
  std::FILE* stream = stream_;
  stream_ = nullptr;
  if (stream == nullptr) return IoStatus::failure(EBADF);
  if (std::fclose(stream) == 0) return {};
  // Cut short by a signal, it closed all the same; never closed twice.
  return errno == EINTR ? IoStatus() : IoStatus::lastFailure();
}
