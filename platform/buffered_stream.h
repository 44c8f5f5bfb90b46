#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/io_status.h"

/// The system's own handle on an open file: a descriptor, or on Windows a
/// HANDLE.
#ifdef _WIN32
using FileHandle = void*;
#else
using FileHandle = int;
#endif

/// One open file, read from its start through a buffer of its own. Requests
/// are served from the buffer, which one read of the file refills when it
/// runs short; the end-of-file and error indicators are set by the refill
/// that meets the end or fails, as a standard stream sets them, and the end
/// is kept once met. The file opened for the write-back is one too, written
/// through its handle by the file access. The file is closed exactly once:
/// by `close`, whose result the caller examines, or else by the destructor.
class BufferedStream {
 public:
  /// Large enough that the 100-byte requests of the conversion cost a system
  /// call only once per this many bytes.
  static constexpr std::size_t kBufferSize = 256 * 1024;
  /// The buffer starts on a page: the system copies a file into a buffer that
  /// starts off a 32-byte boundary at half the speed (measured on tmpfs),
  /// and the heap's own large blocks start 16 bytes into a page.
  static constexpr std::size_t kBufferAlignment = 4096;

  /// Takes over `handle`, open at the file's start. Without memory for the
  /// buffer the file is read a page at a time.
  explicit BufferedStream(FileHandle handle);
  virtual ~BufferedStream();
  BufferedStream(const BufferedStream&) = delete;
  BufferedStream& operator=(const BufferedStream&) = delete;

  FileHandle handle() const { return handle_; }

  /// Reads up to `size` bytes into `into`; returns how many came, fewer only
  /// at the end or on a failure, whose reason `readStatus` keeps.
  std::size_t read(void* into, std::size_t size) {
    if (watched_) noteRequest(size);
    if (held() >= size) {
      std::memcpy(into, next_, size);
      next_ += size;
      return size;
    }
    return readOnward(static_cast<std::uint8_t*>(into), size);
  }
  /// Reads up to `size` bytes as `read` does into `into`, the next byte of a
  /// region that takes the stream's bytes in order and ends at `end` (past
  /// `into + size`). The file is then read straight into the region, at most
  /// kBufferSize bytes at a time, as it would be into the buffer: each byte
  /// is copied once, not twice. Bytes of the region past those returned may
  /// already hold the file's next ones.
  std::size_t readInPlace(std::uint8_t* into, std::size_t size, std::uint8_t* end) {
    if (watched_) noteRequest(size);
    if (next_ == into && held() >= size) {
      next_ += size;
      return size;
    }
    return readInPlaceOnward(into, size, end);
  }
  /// Takes up to `size` bytes as `read` does, without keeping them: a request
  /// counted, not copied.
  std::size_t skip(std::size_t size) {
    if (watched_) noteRequest(size);
    if (held() >= size) {
      next_ += size;
      return size;
    }
    return skipOnward(size);
  }
  /// The end-of-file indicator.
  bool atEnd() const { return atEnd_; }
  /// The error indicator.
  bool failed() const { return !readStatus_.ok(); }
  /// Why the stream's reads failed; done while none has.
  IoStatus readStatus() const { return readStatus_; }

  /// Reads on through `other`, another handle on the same file, put at the
  /// position of the one before, which is closed. Where `other` cannot be
  /// put there it is closed instead, and the stream keeps its handle.
  IoStatus takeOverHandle(FileHandle other);

  /// Closes the file. A close cut short by a signal still closed it: the
  /// handle is gone either way and is never closed twice, so that is done,
  /// not a failure.
  IoStatus close();

 protected:
  /// For a test that watches every request: `noteRequest` sees each one
  /// before it is served.
  BufferedStream(FileHandle handle, bool watched) : BufferedStream(handle) { watched_ = watched; }
  virtual void noteRequest(std::size_t) {}
  /// One read of the file into `into`, of at most `size` bytes: `got` tells
  /// how many came, 0 at the end. A read cut short by a signal (EINTR) is
  /// made again by the stream. A test's stream reads otherwise.
  virtual IoStatus readFile(void* into, std::size_t size, std::size_t& got);
  /// Closes the handle, once. Cut short by a signal (EINTR), it closed all
  /// the same.
  virtual IoStatus closeFile();

 private:
  std::size_t held() const { return static_cast<std::size_t>(last_ - next_); }
  std::uint8_t* buffer() { return buffer_ ? buffer_.get() : spare_; }
  /// `read` where the buffer does not hold the whole request.
  std::size_t readOnward(std::uint8_t* into, std::size_t size);
  /// `readInPlace` where the buffer does not hold the request there.
  std::size_t readInPlaceOnward(std::uint8_t* into, std::size_t size, std::uint8_t* end);
  /// `skip` where the buffer does not hold the whole request.
  std::size_t skipOnward(std::size_t size);
  /// Reads the file once into `at`, at most `size` bytes, which then become
  /// the bytes held; false, nothing held, at the end or on a failure, which
  /// set their indicator. Once the end is met the file is not read again.
  bool refill(std::uint8_t* at, std::size_t size);
  /// Takes up to `size` held bytes into `into` (where they may already be).
  std::size_t takeHeld(std::uint8_t* into, std::size_t size);

  FileHandle handle_;
  bool open_ = true;
  struct FreeBuffer {
    void operator()(std::uint8_t* buffer) const;
  };
  std::unique_ptr<std::uint8_t, FreeBuffer> buffer_;
  std::size_t bufferSize_ = 0;
  /// The buffer where its memory could not be had: room for a few requests
  /// only, so that the stream itself stays small enough to be had from
  /// what is left once the file's image has taken nearly all there is.
  std::uint8_t spare_[256];
  // The bytes read from the file and not yet taken: in the buffer, or in a
  // region the file was read straight into.
  std::uint8_t* next_ = nullptr;
  std::uint8_t* last_ = nullptr;
  bool atEnd_ = false;
  bool watched_ = false;
  IoStatus readStatus_;
};

/// The platform's read of an open file: one call, at most `size` bytes into
/// `into` from the file's position; `got` is 0 at the end.
IoStatus readFromHandle(FileHandle handle, void* into, std::size_t size, std::size_t& got);
/// The platform's close of a handle.
IoStatus closeHandle(FileHandle handle);
/// Puts `to` at the position `from` has reached in the same file.
IoStatus movePositionAlike(FileHandle from, FileHandle to);
