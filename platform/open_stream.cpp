#include "platform/open_stream.h"

OpenStream::OpenStream(std::FILE* stream)
    : stream_(stream), buffer_(new char[kBufferSize]) {
  // Without the buffer the stream still works, only in smaller steps.
  std::setvbuf(stream_, buffer_.get(), _IOFBF, kBufferSize);
}

OpenStream::~OpenStream() {
  if (stream_ != nullptr) std::fclose(stream_);
}

bool OpenStream::close() {
  std::FILE* stream = stream_;
  stream_ = nullptr;
  return stream != nullptr && std::fclose(stream) == 0;
}
