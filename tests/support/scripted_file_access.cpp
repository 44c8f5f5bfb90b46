/*
 * Wraps a real file access so that a test can make chosen calls fail, watch them or act between
 * them. Apart from holdAgainstOtherRuns, each operation here first passes through next(), which
 * counts it, runs the hook and looks for a matching fault; only then does it reach the target.
 * Reads of an opened file are scripted separately, by handing its stream a StreamScript.
 */
#include "tests/support/scripted_file_access.h"


#include <cerrno>
#include <utility>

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

// The count rises before the hook and the fault search, so failed calls are numbered too. With
// {Write, 2, ENOSPC} the first write passes and the second fails; the first matching entry
// decides. The lock is held while the hook runs, and being recursive it lets the hook call this
// access again on the same thread.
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
  StreamScript script;
  // This open's 1-based number, refused opens included, which readFaults and interruptReadsOn are
  // matched against. The default interruptReadsOn of 0 therefore matches none.
  script.open = countOf(FileCall::OpenForReading);
  bool scripted = recordStreams;
  if (recordStreams) {
    script.requests = &requests;
    script.reads = &fileReads;
  }
  for (const ReadFault& fault : readFaults)
    if (fault.open == script.open) {
      script.failAfter = static_cast<std::uint64_t>(fault.after);
      scripted = true;
    }
  if (script.open == interruptReadsOn) {
    script.interruptions = 3;
    scripted = true;
  }
  return scripted ? FaultStream::open(path, std::move(script)) : target().openForReading(path);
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
  // A negative offset works through unsigned wrap-around: -1 becomes 2^64 - 1, and a size of 10
  // ends up as 9. The hook below sees the adjusted size.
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
  // Checked after next(), so the attempt is still counted and a scripted fault's error comes
  // first.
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
  // Each part is a Write call of its own: 10 bytes with mostPerWrite 4 go as 4, 4 and 2. A fault
  // on the third returns with written at 8, and a size of 0 makes no call.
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
  // Unlike the other calls, a fault here does not stop the real close; it only replaces the status
  // reported.
  IoStatus fault = next(FileCall::Close);
  IoStatus closed = target().close(file);  // the descriptor goes, whatever is reported
  return fault ? closed : fault;
}
