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

namespace {

// The Windows runtime has no unlocked reads; its locks are cheap for a
// single thread.
#ifdef _WIN32
std::size_t readBytes(void* into, std::size_t size, std::FILE* stream) {
  return std::fread(into, 1, size, stream);
}
bool endSeen(std::FILE* stream) { return std::feof(stream) != 0; }
bool errorSeen(std::FILE* stream) { return std::ferror(stream) != 0; }
#else
std::size_t readBytes(void* into, std::size_t size, std::FILE* stream) {
  return fread_unlocked(into, 1, size, stream);
}
bool endSeen(std::FILE* stream) { return feof_unlocked(stream) != 0; }
bool errorSeen(std::FILE* stream) { return ferror_unlocked(stream) != 0; }
#endif

}  // namespace

std::size_t BufferedStream::read(void* into, std::size_t size) {
  std::size_t got = readBytes(into, size, stream_);
  // Short only at the end or on a failure, when errno still holds its reason.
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
bool BufferedStream::atEnd() const { return endSeen(stream_); }
bool BufferedStream::failed() const { return errorSeen(stream_); }

IoStatus BufferedStream::close() {
  std::FILE* stream = stream_;
  stream_ = nullptr;
  if (stream == nullptr) return IoStatus::failure(EBADF);
  if (std::fclose(stream) == 0) return {};
  // Cut short by a signal, it closed all the same; never closed twice.
  return errno == EINTR ? IoStatus() : IoStatus::lastFailure();
}
