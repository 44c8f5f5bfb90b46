#include "tests/support/scripted_file_access.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

/// A reading stream over a real file whose reads can be made to fail, or be
/// cut short by signals, and whose requests and reads can be recorded.
class ScriptedStream : public BufferedStream {
 public:
  struct Script {
    long long readsLeft = -1;  ///< bytes it still delivers before failing; -1: no limit
    int interruptions = 0;     ///< reads cut short before any byte, one after another
    int open = 0;              ///< which open for reading this is, for the records
    std::vector<StreamRequest>* requests = nullptr;  ///< where requests are recorded
    std::vector<FileRead>* reads = nullptr;          ///< where reads are recorded
  };

  ScriptedStream(int fd, const Script& script)
      : BufferedStream(fd, script.requests != nullptr), script_(script) {}

  static OpenedFile open(const std::string& path, const Script& script) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return OpenedFile::refused(IoStatus::lastFailure());
    return {std::make_unique<ScriptedStream>(fd, script), {}};
  }

 protected:
  void noteRequest(std::size_t size) override {
    script_.requests->push_back({script_.open, size});
  }

  IoStatus readFile(void* into, std::size_t size, std::size_t& got) override {
    got = 0;
    if (script_.interruptions > 0) {
      --script_.interruptions;
      return IoStatus::failure(EINTR);
    }
    if (script_.readsLeft == 0) return IoStatus::failure(EIO);
    if (script_.readsLeft > 0 && static_cast<long long>(size) > script_.readsLeft)
      size = static_cast<std::size_t>(script_.readsLeft);
    IoStatus status = BufferedStream::readFile(into, size, got);
    if (script_.readsLeft > 0) script_.readsLeft -= static_cast<long long>(got);
    if (script_.reads) script_.reads->push_back({script_.open, into, size, got});
    return status;
  }

 private:
  Script script_;
};

}  // namespace

const char* nameOf(FileCall call) {
  switch (call) {
    case FileCall::OpenForReading: return "OpenForReading";
    case FileCall::ReopenForUpdate: return "ReopenForUpdate";
    case FileCall::State: return "State";
    case FileCall::StateAtPath: return "StateAtPath";
    case FileCall::Reserve: return "Reserve";
    case FileCall::ReadBack: return "ReadBack";
    case FileCall::Write: return "Write";
    case FileCall::Cut: return "Cut";
    case FileCall::Sync: return "Sync";
    case FileCall::Close: return "Close";
  }
  return "?";
}

IoStatus ScriptedFileAccess::next(FileCall call) {
  std::lock_guard<std::recursive_mutex> held(lock_.mutex);
  int nth = ++made[call];
  if (before) before(call, nth);
  for (const Fault& fault : faults)
    if (fault.call == call && (fault.nth == nth || fault.nth == 0)) {
      errno = EPERM;  // a report must carry the reason, not read errno later
      return IoStatus::failure(fault.error);
    }
  return {};
}

int ScriptedFileAccess::countOf(FileCall call) {
  std::lock_guard<std::recursive_mutex> held(lock_.mutex);
  return made[call];
}

OpenedFile ScriptedFileAccess::openForReading(const std::string& path) {
  if (IoStatus fault = next(FileCall::OpenForReading); !fault) return OpenedFile::refused(fault);
  ScriptedStream::Script script;
  script.open = countOf(FileCall::OpenForReading);
  bool scripted = recordStreams;
  if (recordStreams) {
    script.requests = &requests;
    script.reads = &fileReads;
  }
  for (const ReadFault& fault : readFaults)
    if (fault.open == script.open) {
      script.readsLeft = fault.after;
      scripted = true;
    }
  if (script.open == interruptReadsOn) {
    script.interruptions = 3;
    scripted = true;
  }
  return scripted ? ScriptedStream::open(path, script) : target().openForReading(path);
}

OpenedFile ScriptedFileAccess::reopenForUpdate(BufferedStream& loaded, const std::string& path) {
  if (IoStatus fault = next(FileCall::ReopenForUpdate); !fault) return OpenedFile::refused(fault);
  return target().reopenForUpdate(loaded, path);
}

IoStatus ScriptedFileAccess::holdAgainstOtherRuns(BufferedStream& file,
                                                  std::shared_ptr<void>& hold) {
  return target().holdAgainstOtherRuns(file, hold);
}

IoStatus ScriptedFileAccess::stateOf(BufferedStream& file, FileState& state) {
  if (IoStatus fault = next(FileCall::State); !fault) return fault;
  IoStatus looked = target().stateOf(file, state);
  state.size += static_cast<std::uint64_t>(reportedSizeOffset);
  if (lookedAt) lookedAt(state);
  if (countOf(FileCall::State) == 1 && afterFirstLook) afterFirstLook();
  return looked;
}

IoStatus ScriptedFileAccess::stateAtPath(const std::string& path, FileState& state) {
  if (IoStatus fault = next(FileCall::StateAtPath); !fault) return fault;
  return target().stateAtPath(path, state);
}

IoStatus ScriptedFileAccess::reserveSpace(BufferedStream& file, std::uint64_t length) {
  if (IoStatus fault = next(FileCall::Reserve); !fault) return fault;
  if (reserveUnsupported) return IoStatus::failure(EOPNOTSUPP);
  return target().reserveSpace(file, length);
}

IoStatus ScriptedFileAccess::readFullyAt(BufferedStream& file, std::uint8_t* into,
                                         std::size_t size, std::uint64_t offset,
                                         std::size_t& read) {
  read = 0;
  if (IoStatus fault = next(FileCall::ReadBack); !fault) return fault;
  return target().readFullyAt(file, into, size, offset, read);
}

IoStatus ScriptedFileAccess::writeFullyAt(BufferedStream& file, const std::uint8_t* data,
                                          std::size_t size, std::uint64_t offset,
                                          std::size_t& written) {
  written = 0;
  while (written < size) {
    std::size_t part = std::min(size - written, mostPerWrite);
    if (IoStatus fault = next(FileCall::Write); !fault) return fault;
    std::size_t took = 0;
    IoStatus status = target().writeFullyAt(file, data + written, part, offset + written, took);
    written += took;
    if (!status) return status;
  }
  return {};
}

IoStatus ScriptedFileAccess::cutToLength(BufferedStream& file, std::uint64_t length) {
  if (IoStatus fault = next(FileCall::Cut); !fault) return fault;
  return target().cutToLength(file, length);
}

IoStatus ScriptedFileAccess::syncToDisk(BufferedStream& file) {
  if (IoStatus fault = next(FileCall::Sync); !fault) return fault;
  return target().syncToDisk(file);
}

IoStatus ScriptedFileAccess::close(BufferedStream& file) {
  IoStatus fault = next(FileCall::Close);
  IoStatus closed = target().close(file);  // the descriptor goes, whatever is reported
  return fault ? closed : fault;
}
