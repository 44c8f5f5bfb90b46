#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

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

  /// Keeps `companion` (another handle on the same file, with its own way of
  /// being closed) until the stream is closed or `dropCompanion` is called.
  void keepCompanion(std::shared_ptr<void> companion) { companion_ = std::move(companion); }
  void dropCompanion() { companion_.reset(); }

  // Reading for the one thread that uses the stream, without taking its
  // lock on each of the conversion's millions of small requests.

  /// Reads up to `size` one-byte elements into `into`; returns how many came.
  /// A read that fails keeps its reason for `readStatus`.
  std::size_t read(void* into, std::size_t size) {
    if (region_) return readAfterRegion(into, size);
    // The library reads a request of a few bytes whose size it can see byte
    // by byte, not as one request: those go through a call of their own.
    std::size_t got = size <= kFewBytes ? readFew(into, size) : readBytes(into, size, stream_);
    // Short only at the end or on a failure.
    if (got < size && errorSeen(stream_)) got = readOnAfterFailure(into, size, got);
    return got;
  }
  /// Reads up to `size` bytes as `read` does into `into`, the next byte of a
  /// region that takes the stream's bytes in order and ends at `end` (past
  /// `into + size`). The library then reads the file straight into the
  /// region, at most kBufferSize bytes at a time, as it would into the
  /// stream's buffer: each byte is copied once, not twice. Bytes of the
  /// region past those returned may already hold the file's next ones.
  std::size_t readInPlace(std::uint8_t* into, std::size_t size, std::uint8_t* end) {
    if (region_ && atBuffer(into, stream_) && takeFromBuffer(size, stream_) != nullptr) return size;
    return readInPlaceOnward(into, size, end);
  }
  /// Takes up to `size` bytes (at most kMostSkipped) as `read` does, without
  /// keeping them: a request counted, not copied where the buffer holds it.
  std::size_t skip(std::size_t size) {
    if (size > kMostSkipped) size = kMostSkipped;
    if (takeFromBuffer(size, stream_) != nullptr) return size;
    unsigned char scratch[kMostSkipped];
    return read(scratch, size);
  }
  static constexpr std::size_t kMostSkipped = 512;
  /// The stream's end-of-file indicator.
  bool atEnd() const { return endSeen(stream_); }
  /// The stream's error indicator.
  bool failed() const { return errorSeen(stream_); }
  /// Why the stream's reads failed; done while none has.
  IoStatus readStatus() const { return readStatus_; }

  /// Closes the stream.
  IoStatus close();

 private:
  // Tested beside each of the conversion's millions of requests: inline.
// The Windows runtime has no unlocked reads; its locks are cheap for a
// single thread.
#ifdef _WIN32
  static std::size_t readBytes(void* into, std::size_t size, std::FILE* stream) {
    return std::fread(into, 1, size, stream);
  }
  static const char* takeFromBuffer(std::size_t, std::FILE*) { return nullptr; }
  static bool atBuffer(const void*, std::FILE*) { return false; }
  static std::size_t heldBytes(std::FILE*) { return 0; }
  static int nextByte(std::FILE* stream) { return std::getc(stream); }
  static bool readsInto(std::FILE*, const char*) { return false; }
  static void moveBuffer(std::FILE*, char*, std::size_t) {}
  static bool endSeen(std::FILE* stream) { return std::feof(stream) != 0; }
  static bool errorSeen(std::FILE* stream) { return std::ferror(stream) != 0; }
#else
  static std::size_t readBytes(void* into, std::size_t size, std::FILE* stream) {
    if (const char* taken = takeFromBuffer(size, stream)) {
      // Read in place, the bytes are already there.
      if (taken != into) std::memcpy(into, taken, size);
      return size;
    }
    return fread_unlocked(into, 1, size, stream);
  }
  /// Takes a request the stream's buffer holds whole off its front, as the
  /// library's own getc does: where it starts; null, nothing taken, when the
  /// library must read.
  static const char* takeFromBuffer(std::size_t size, std::FILE* stream) {
    if (heldBytes(stream) < size) return nullptr;
    const char* taken = stream->_IO_read_ptr;
    stream->_IO_read_ptr += size;
    return taken;
  }
  /// The bytes the stream's buffer holds, read from the file and not taken.
  static std::size_t heldBytes(std::FILE* stream) {
    return static_cast<std::size_t>(stream->_IO_read_end - stream->_IO_read_ptr);
  }
  /// The next byte, as getc, through at most one read of the file.
  static int nextByte(std::FILE* stream) { return getc_unlocked(stream); }
  /// True when the next byte the stream's buffer holds is at `at`.
  static bool atBuffer(const void* at, std::FILE* stream) { return stream->_IO_read_ptr == at; }
  /// True when the stream reads into the buffer at `buffer`, so that buffer
  /// is the stream's to move.
  static bool readsInto(std::FILE* stream, const char* buffer) {
    return stream->_IO_buf_base == buffer;
  }
  /// Makes the `size` bytes at `at` the buffer the stream reads into next;
  /// only while the buffer holds nothing unread.
  static void moveBuffer(std::FILE* stream, char* at, std::size_t size) {
    stream->_IO_buf_base = at;
    stream->_IO_buf_end = at + size;
    stream->_IO_read_base = stream->_IO_read_ptr = stream->_IO_read_end = at;
  }
  static bool endSeen(std::FILE* stream) { return feof_unlocked(stream) != 0; }
  static bool errorSeen(std::FILE* stream) { return ferror_unlocked(stream) != 0; }
#endif
  static constexpr std::size_t kFewBytes = 8;
  /// A read of at most kFewBytes, made where its size is not known.
  std::size_t readFew(void* into, std::size_t size);
  /// The rest of a read that has failed after `got` bytes: read on while
  /// only a signal cut it short.
  std::size_t readOnAfterFailure(void* into, std::size_t size, std::size_t got);
  /// readInPlace where the buffer does not hold the request there.
  std::size_t readInPlaceOnward(std::uint8_t* into, std::size_t size, std::uint8_t* end);
  /// A read elsewhere once the stream has read into a region: what the
  /// buffer still holds, then on through the stream's own buffer.
  std::size_t readAfterRegion(void* into, std::size_t size);
  /// Takes up to `size` of the bytes the buffer holds into `into`.
  std::size_t takeHeld(void* into, std::size_t size);

  std::FILE* stream_;
  struct FreeBuffer {
    void operator()(char* buffer) const;
  };
  std::unique_ptr<char, FreeBuffer> buffer_;
  bool movable_ = false;   ///< the stream reads into buffer_, which can be moved
  bool region_ = false;    ///< the stream reads into a region of the caller's
  IoStatus readStatus_;
  std::shared_ptr<void> companion_;
};
