#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "platform/buffered_stream.h"
#include "platform/file_access.h"

/// A request a reading stream was asked, by the `open`th open for reading.
struct StreamRequest {
  int open;
  std::size_t size;

  bool operator==(const StreamRequest&) const = default;
};

/// A read of the file under a reading stream: `size` bytes asked into `at`,
/// `got` of them came.
struct FileRead {
  int open;
  const void* at;
  std::size_t size;
  std::size_t got;
};

/// What a test's stream does with each call that reads or writes its bytes:
/// the faults a real file, pipe or slow device brings about. The same script
/// drives our stream and the C library's, so a test can hold the two to the
/// same faults.
struct StreamScript {
  std::size_t mostPerCall = SIZE_MAX;     ///< bytes one call moves at most, as a pipe's may
  std::uint64_t failAfter = UINT64_MAX;   ///< once this many have moved, every call fails
  int error = EIO;                        ///< ... with this error
  int interruptions = 0;  ///< the first calls are cut short by a signal before any byte
  bool everyOtherInterrupted = false;  ///< every other call from the first is, for good
  bool closeInterrupted = false;  ///< our stream's close closes, then says it was cut short
  /// Runs before each call, as another program may act just then.
  std::function<void()> before;
  int open = 0;  ///< which open for reading this is, for the records
  /// Where our stream records each request made of it, and each read of
  /// the bytes under it that was let through; none where null.
  std::vector<StreamRequest>* requests = nullptr;
  std::vector<FileRead>* reads = nullptr;
};

/// Where one stream has got to in its script.
class ScriptProgress {
 public:
  explicit ScriptProgress(StreamScript script) : script_(std::move(script)) {}

  const StreamScript& script() const { return script_; }
  /// Starts a call that asks for `size` bytes: runs the hook, then fails it
  /// (cut short, or with the script's error) or cuts `size` to what it may
  /// move.
  IoStatus start(std::size_t& size);
  /// Counts the bytes the call moved.
  void moved(std::size_t count) { moved_ += count; }

 private:
  StreamScript script_;
  int calls_ = 0;
  std::uint64_t moved_ = 0;
};

/// Our reading stream under a script, over a real file or over bytes held
/// in memory.
class FaultStream : public BufferedStream {
 public:
  /// Reads the file open as `fd`, which it takes over.
  FaultStream(int fd, StreamScript script);
  /// Reads `content`; its handle is a real one (on /dev/null), closed by
  /// its close.
  FaultStream(std::vector<std::uint8_t> content, StreamScript script);

  /// The file at `path`, opened for reading as the platform opens it.
  static OpenedFile open(const std::string& path, StreamScript script);

  /// Whether a close has closed the handle, whatever it said.
  bool handleClosed() const { return handleClosed_; }

 protected:
  void noteRequest(std::size_t size) override;
  IoStatus readFile(void* into, std::size_t size, std::size_t& got) override;
  IoStatus closeFile() override;

 private:
  ScriptProgress progress_;
  bool inMemory_;
  std::vector<std::uint8_t> content_;
  std::size_t at_ = 0;
  bool handleClosed_ = false;
};

/// The C library's own stream under a script: one that reads `content`, or
/// one that takes what is written to it. Closed at the end unless closed
/// before.
class LibraryFaultStream {
 public:
  /// Reads `content` through a buffer of `bufferSize` bytes (0: the
  /// library's own).
  LibraryFaultStream(std::vector<std::uint8_t> content, StreamScript script,
                     std::size_t bufferSize = 0);
  /// Takes what is written, through the library's own buffer.
  explicit LibraryFaultStream(StreamScript script);
  ~LibraryFaultStream();
  LibraryFaultStream(const LibraryFaultStream&) = delete;
  LibraryFaultStream& operator=(const LibraryFaultStream&) = delete;

  std::FILE* get() const { return stream_; }
  /// Closes it now, writing what its buffer holds first; false where that
  /// failed.
  bool close();
  /// Every byte the stream's writes took.
  const std::vector<std::uint8_t>& written() const { return written_; }

 private:
  static ssize_t read(void* cookie, char* into, std::size_t size);
  static ssize_t write(void* cookie, const char* from, std::size_t size);

  ScriptProgress progress_;
  std::vector<std::uint8_t> content_;
  std::size_t at_ = 0;
  std::vector<std::uint8_t> written_;
  std::FILE* stream_ = nullptr;
};
