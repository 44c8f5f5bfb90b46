#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>

/// One open buffered stream together with the buffer it works through. The
/// stream is closed exactly once: by `close`, whose result the caller
/// examines, or else by the destructor.
class OpenStream {
 public:
  /// Large enough that the 100-byte requests of the conversion cost a system
  /// call only once per this many bytes.
  static constexpr std::size_t kBufferSize = 256 * 1024;

  /// Takes over `stream` and gives it a buffer of kBufferSize bytes.
  explicit OpenStream(std::FILE* stream);
  ~OpenStream();
  OpenStream(const OpenStream&) = delete;
  OpenStream& operator=(const OpenStream&) = delete;

  std::FILE* stream() const { return stream_; }

  /// Closes the stream; false when that failed (errno tells why).
  bool close();

 private:
  std::FILE* stream_;
  std::unique_ptr<char[]> buffer_;
};
