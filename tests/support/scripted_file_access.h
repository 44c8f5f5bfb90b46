#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_access.h"
#include "tests/support/fault_stream.h"

/// Hands every call on to another file access, the platform's unless told
/// otherwise. A test double derives from it and overrides only the calls it
/// changes, so a new call is one edit here.
class ForwardingFileAccess : public FileAccess {
 public:
  explicit ForwardingFileAccess(FileAccess& target = platformFileAccess()) : target_(&target) {}

  OpenedFile openForReading(const std::string& path) override {
    return target_->openForReading(path);
  }
  OpenedFile reopenForUpdate(BufferedStream& loaded, const std::string& path) override {
    return target_->reopenForUpdate(loaded, path);
  }
  IoStatus holdAgainstOtherRuns(BufferedStream& file, std::shared_ptr<void>& hold) override {
    return target_->holdAgainstOtherRuns(file, hold);
  }
  IoStatus stateOf(BufferedStream& file, FileState& state) override {
    return target_->stateOf(file, state);
  }
  IoStatus stateAtPath(const std::string& path, FileState& state) override {
    return target_->stateAtPath(path, state);
  }
  std::uint64_t fileSizeLimit() override { return target_->fileSizeLimit(); }
  IoStatus reserveSpace(BufferedStream& file, std::uint64_t length) override {
    return target_->reserveSpace(file, length);
  }
  IoStatus readFullyAt(BufferedStream& file, std::uint8_t* into, std::size_t size,
                       std::uint64_t offset, std::size_t& read) override {
    return target_->readFullyAt(file, into, size, offset, read);
  }
  IoStatus writeFullyAt(BufferedStream& file, const std::uint8_t* data, std::size_t size,
                        std::uint64_t offset, std::size_t& written) override {
    return target_->writeFullyAt(file, data, size, offset, written);
  }
  IoStatus cutToLength(BufferedStream& file, std::uint64_t length) override {
    return target_->cutToLength(file, length);
  }
  IoStatus syncToDisk(BufferedStream& file) override { return target_->syncToDisk(file); }
  IoStatus close(BufferedStream& file) override { return target_->close(file); }

 protected:
  FileAccess& target() { return *target_; }

 private:
  FileAccess* target_;
};

/// The calls a conversion makes through its file access.
enum class FileCall {
  OpenForReading,
  ReopenForUpdate,
  State,
  StateAtPath,
  Reserve,
  ReadBack,
  Write,
  Cut,
  Sync,
  Close,
};

const char* nameOf(FileCall call);

/// The `nth` call of its kind (1-based; 0: every one) fails with `error`.
struct Fault {
  FileCall call;
  int nth;
  int error;
};

/// The reading stream of the `open`th open for reading fails with EIO once
/// it has delivered `after` bytes.
struct ReadFault {
  int open;
  long long after;
};

/// The platform's file access over real files, with faults at chosen calls,
/// a hook that runs before every call (and after the first look) so a test
/// can act as another process in between, and writes that the platform takes
/// at most `mostPerWrite` bytes at a time, each one a call of its own. Every
/// refusal leaves errno at something else, so a report can only be right if
/// it carries the reason from the failing call.
class ScriptedFileAccess : public ForwardingFileAccess {
 public:
  std::vector<Fault> faults;
  std::vector<ReadFault> readFaults;
  int interruptReadsOn = 0;  ///< this open's stream is cut short by signals, three times
  /// Every request of the reading streams, and every read of the file under
  /// them, is recorded in `requests` and `fileReads`.
  bool recordStreams = false;
  std::vector<StreamRequest> requests;
  std::vector<FileRead> fileReads;
  std::size_t mostPerWrite = SIZE_MAX;
  std::uint64_t sizeLimit = UINT64_MAX;
  bool reserveUnsupported = false;
  long long reportedSizeOffset = 0;  ///< every look reports the size off by this
  std::function<void(FileState&)> lookedAt;  ///< may change what a look through the file says
  std::function<void(FileCall, int)> before;
  std::function<void()> afterFirstLook;
  std::map<FileCall, int> made;

  OpenedFile openForReading(const std::string& path) override;
  OpenedFile reopenForUpdate(BufferedStream& loaded, const std::string& path) override;
  IoStatus holdAgainstOtherRuns(BufferedStream& file, std::shared_ptr<void>& hold) override;
  IoStatus stateOf(BufferedStream& file, FileState& state) override;
  IoStatus stateAtPath(const std::string& path, FileState& state) override;
  std::uint64_t fileSizeLimit() override { return sizeLimit; }
  IoStatus reserveSpace(BufferedStream& file, std::uint64_t length) override;
  IoStatus readFullyAt(BufferedStream& file, std::uint8_t* into, std::size_t size,
                       std::uint64_t offset, std::size_t& read) override;
  IoStatus writeFullyAt(BufferedStream& file, const std::uint8_t* data, std::size_t size,
                        std::uint64_t offset, std::size_t& written) override;
  IoStatus cutToLength(BufferedStream& file, std::uint64_t length) override;
  IoStatus syncToDisk(BufferedStream& file) override;
  IoStatus close(BufferedStream& file) override;

 private:
  /// Counts the call, runs the hook, and tells whether it is to fail.
  IoStatus next(FileCall call);
  /// The calls of `call` made so far.
  int countOf(FileCall call);

  // The write-back reads the next piece back on a thread of its own while
  // it writes: one call's count, hook and fault at a time. A copy of the
  // access has a lock of its own.
  struct CallLock {
    CallLock() = default;
    CallLock(const CallLock&) {}
    CallLock& operator=(const CallLock&) { return *this; }
    std::recursive_mutex mutex;
  };
  CallLock lock_;
};
