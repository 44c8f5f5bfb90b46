#include "platform/buffered_stream.h"

BufferedStream::BufferedStream(std::FILE* stream)
    : stream_(stream), buffer_(new char[kBufferSize]) {
  // Without the buffer the stream still works, only in smaller steps.
  std::setvbuf(stream_, buffer_.get(), _IOFBF, kBufferSize);
}

BufferedStream::~BufferedStream() {
  if (stream_ != nullptr) std::fclose(stream_);
}

// The Windows runtime has no unlocked reads; its locks are cheap for a
// single thread.
#ifdef _WIN32
std::size_t BufferedStream::read(void* into, std::size_t size) {
  return std::fread(into, 1, size, stream_);
}
bool BufferedStream::atEnd() const { return std::feof(stream_) != 0; }
bool BufferedStream::failed() const { return std::ferror(stream_) != 0; }
#else
std::size_t BufferedStream::read(void* into, std::size_t size) {
  return fread_unlocked(into, 1, size, stream_);
}
bool BufferedStream::atEnd() const { return feof_unlocked(stream_) != 0; }
bool BufferedStream::failed() const { return ferror_unlocked(stream_) != 0; }
#endif

bool BufferedStream::close() {
  std::FILE* stream = stream_;
  stream_ = nullptr;
  return stream != nullptr && std::fclose(stream) == 0;
}
