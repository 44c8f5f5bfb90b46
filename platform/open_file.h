#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>

/// One open buffered stream together with the buffer it works through. The
/// stream is closed exactly once: by `close`, whose result the caller
/// examines, or else by the destructor.
class OpenFile {
 public:
  /// Large enough that the 100-byte requests of the conversion cost a system
  /// call only once per this many bytes.
  static constexpr std::size_t kBufferSize = 256 * 1024;

  /// Takes over `stream` and gives it a buffer of kBufferSize bytes.
  explicit OpenFile(std::FILE* stream);
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  std::FILE* stream() const { return stream_; }

  /// Closes the stream; false when that failed (errno tells why).
  bool close();

 private:
  std::FILE* stream_;
  std::unique_ptr<char[]> buffer_;
};
