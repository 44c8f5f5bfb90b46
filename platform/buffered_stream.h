#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>

#include "platform/io_status.h"

/// One open buffered stream over a file, together with the buffer it works
/// through. The stream is closed exactly once: by `close`, whose result the
/// caller examines, or else by the destructor.
class BufferedStream {
 public:
  /// Large enough that the 100-byte requests of the conversion cost a system
  /// call only once per this many bytes.
  static constexpr std::size_t kBufferSize = 256 * 1024;
  /// The buffer starts on a page: the system copies a file into a buffer that
  /// starts off a 32-byte boundary at half the speed (measured on tmpfs),
  /// and the heap's own large blocks start 16 bytes into a page.
  static constexpr std::size_t kBufferAlignment = 4096;

  /// Takes over `stream` and gives it a buffer of kBufferSize bytes, or
  /// leaves it the library's own buffering when that much cannot be had.
  explicit BufferedStream(std::FILE* stream);
  ~BufferedStream();
  BufferedStream(const BufferedStream&) = delete;
  BufferedStream& operator=(const BufferedStream&) = delete;

  std::FILE* stream() const { return stream_; }

  // Reading for the one thread that uses the stream, without taking its
  // lock on each of the conversion's millions of small requests.

  /// Reads up to `size` one-byte elements into `into`; returns how many came.
  /// A read that fails keeps its reason for `readStatus`.
  std::size_t read(void* into, std::size_t size);
  /// The stream's end-of-file indicator.
  bool atEnd() const;
  /// The stream's error indicator.
  bool failed() const;
  /// Why the stream's reads failed; done while none has.
  IoStatus readStatus() const { return readStatus_; }

  /// Closes the stream.
  IoStatus close();

 private:
  std::FILE* stream_;
  struct FreeBuffer {
    void operator()(char* buffer) const;
  };
  std::unique_ptr<char, FreeBuffer> buffer_;
  IoStatus readStatus_;
};
