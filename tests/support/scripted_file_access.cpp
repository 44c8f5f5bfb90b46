#include "tests/support/scripted_file_access.h"

#include <cerrno>
#include <cstdio>

namespace {

/// A reading stream over a real file whose reads can be made to fail, or be
/// cut short by signals.
struct FaultyStream {
  std::FILE* inner;
  long long readsLeft;  ///< bytes it still delivers before failing; -1: no limit
  int interruptions;    ///< reads cut short before any byte, one after another

  static ssize_t read(void* cookie, char* buffer, std::size_t size) {
    auto* s = static_cast<FaultyStream*>(cookie);
    if (s->interruptions > 0) {
      --s->interruptions;
      errno = EINTR;
      return -1;
    }
    if (s->readsLeft == 0) {
      errno = EIO;
      return -1;
    }
    if (s->readsLeft > 0 && static_cast<long long>(size) > s->readsLeft)
      size = static_cast<std::size_t>(s->readsLeft);
    std::size_t got = std::fread(buffer, 1, size, s->inner);
    if (s->readsLeft > 0) s->readsLeft -= static_cast<long long>(got);
    return static_cast<ssize_t>(got);
  }
  static int close(void* cookie) {
    auto* s = static_cast<FaultyStream*>(cookie);
    int result = std::fclose(s->inner);
    delete s;
    return result;
  }

  static OpenedFile open(const std::string& path, long long readsLeft, int interruptions) {
    std::FILE* inner = std::fopen(path.c_str(), "rb");
    if (inner == nullptr) return OpenedFile::refused(IoStatus::lastFailure());
    auto* s = new FaultyStream{inner, readsLeft, interruptions};
    std::FILE* outer = fopencookie(s, "rb", {read, nullptr, nullptr, close});
    return {std::make_unique<BufferedStream>(outer), {}};
  }
};

bool hasDescriptor(BufferedStream& file) { return fileno(file.stream()) >= 0; }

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
  lastPath_ = path;
  if (IoStatus fault = next(FileCall::OpenForReading); !fault) return OpenedFile::refused(fault);
  const int nth = countOf(FileCall::OpenForReading);
  for (const ReadFault& fault : readFaults)
    if (fault.open == nth) return FaultyStream::open(path, fault.after, 0);
  if (nth == interruptReadsOn) return FaultyStream::open(path, -1, 3);
  return target().openForReading(path);
}

OpenedFile ScriptedFileAccess::reopenForUpdate(BufferedStream& loaded, const std::string& path) {
  if (IoStatus fault = next(FileCall::ReopenForUpdate); !fault) return OpenedFile::refused(fault);
  if (hasDescriptor(loaded)) return target().reopenForUpdate(loaded, path);
  OpenedFile under = target().openForReading(lastPath_);
  if (!under) return under;
  return target().reopenForUpdate(*under.file, path);
}

IoStatus ScriptedFileAccess::lookAt(BufferedStream& file, FileState& state) {
  if (hasDescriptor(file)) return target().stateOf(file, state);
  OpenedFile under = target().openForReading(lastPath_);
  return under ? target().stateOf(*under.file, state) : under.status;
}

IoStatus ScriptedFileAccess::stateOf(BufferedStream& file, FileState& state) {
  if (IoStatus fault = next(FileCall::State); !fault) return fault;
  IoStatus looked = lookAt(file, state);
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
