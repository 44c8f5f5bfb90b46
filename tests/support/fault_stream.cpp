/*
 * Puts scripted faults between a stream and its bytes. Every read or write callback asks
 * ScriptProgress::start first, moves no more than the size that comes back, then reports the count
 * through moved, so the failure point is counted over the whole life of the stream. FaultStream
 * does this below BufferedStream, and LibraryFaultStream below a FILE made with fopencookie.
 */
#include "tests/support/fault_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

// The hook runs first and interrupted calls count as calls, though they move nothing. With
// failAfter 10 and mostPerCall 4, three calls asking for 8 move 4, 4 and 2 bytes, and the fourth
// fails.
IoStatus ScriptProgress::start(std::size_t& size) {
  if (script_.before) script_.before();
  const int call = calls_++;
  // Calls are numbered from 0, so everyOtherInterrupted strikes calls 0, 2, 4 and a retry straight
  // after gets through.
  if (call < script_.interruptions || (script_.everyOtherInterrupted && call % 2 == 0))
    return IoStatus::failure(EINTR);
  // Must come before the subtraction below, which would wrap around if moved_ were past failAfter.
  if (moved_ >= script_.failAfter) return IoStatus::failure(script_.error);
  size = static_cast<std::size_t>(
      std::min<std::uint64_t>({size, script_.mostPerCall, script_.failAfter - moved_}));
  return {};
}

// The base is initialised before progress_, so script.requests is read before the script is moved
// away.
FaultStream::FaultStream(int fd, StreamScript script)
    : BufferedStream(fd, script.requests != nullptr), progress_(std::move(script)),
      inMemory_(false) {}

FaultStream::FaultStream(std::vector<std::uint8_t> content, StreamScript script)
    : BufferedStream(::open("/dev/null", O_RDONLY | O_CLOEXEC), script.requests != nullptr),
      progress_(std::move(script)), inMemory_(true), content_(std::move(content)) {
  if (handle() < 0) throw std::runtime_error("open /dev/null");
}

OpenedFile FaultStream::open(const std::string& path, StreamScript script) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return OpenedFile::refused(IoStatus::lastFailure());
  return {std::make_unique<FaultStream>(fd, std::move(script)), {}};
}

void FaultStream::noteRequest(std::size_t size) {
  progress_.script().requests->push_back({progress_.script().open, size});
}

IoStatus FaultStream::readFile(void* into, std::size_t size, std::size_t& got) {
  got = 0;
  // start may shrink size, and the record has to show what the caller asked for.
  const std::size_t asked = size;
  if (IoStatus refused = progress_.start(size); !refused) return refused;
  IoStatus status;
  if (inMemory_) {
    // at_ never passes the end of content_, so the difference cannot wrap; at the end it is 0,
    // which reads as end of file.
    got = std::min(size, content_.size() - at_);
    if (got > 0) std::memcpy(into, content_.data() + at_, got);
    at_ += got;
  } else {
    status = BufferedStream::readFile(into, size, got);
  }
  progress_.moved(got);
  if (progress_.script().reads != nullptr)
    progress_.script().reads->push_back({progress_.script().open, into, asked, got});
  return status;
}

IoStatus FaultStream::closeFile() {
  IoStatus closed = BufferedStream::closeFile();
  // Linux gives up the descriptor even when close reports EINTR, so that case counts as closed.
  handleClosed_ = closed.ok() || closed.error() == EINTR;
  return progress_.script().closeInterrupted ? IoStatus::failure(EINTR) : closed;
}

LibraryFaultStream::LibraryFaultStream(std::vector<std::uint8_t> content, StreamScript script,
                                       std::size_t bufferSize)
    : progress_(std::move(script)), content_(std::move(content)) {
  // The cookie is this object's address, so the object must stay where it is while the stream is
  // open.
  stream_ = fopencookie(this, "rb", {read, nullptr, nullptr, nullptr});
  if (stream_ == nullptr) throw std::runtime_error("fopencookie");
  // setvbuf has to come before the first read on the stream.
  if (bufferSize > 0) std::setvbuf(stream_, nullptr, _IOFBF, bufferSize);
}

LibraryFaultStream::LibraryFaultStream(StreamScript script) : progress_(std::move(script)) {
  stream_ = fopencookie(this, "w", {nullptr, write, nullptr, nullptr});
  if (stream_ == nullptr) throw std::runtime_error("fopencookie");
}

LibraryFaultStream::~LibraryFaultStream() { close(); }

bool LibraryFaultStream::close() {
  if (stream_ == nullptr) return true;
  const bool closed = std::fclose(stream_) == 0;
  // fclose ends the stream even when it fails, so the pointer is dropped either way and a second
  // close does nothing.
  stream_ = nullptr;
  return closed;
}

ssize_t LibraryFaultStream::read(void* cookie, char* into, std::size_t size) {
  auto* s = static_cast<LibraryFaultStream*>(cookie);
  if (IoStatus refused = s->progress_.start(size); !refused) {
    errno = refused.error();
    return -1;
  }
  const std::size_t count = std::min(size, s->content_.size() - s->at_);
  if (count > 0) std::memcpy(into, s->content_.data() + s->at_, count);
  s->at_ += count;
  s->progress_.moved(count);
  return static_cast<ssize_t>(count);
}

ssize_t LibraryFaultStream::write(void* cookie, const char* from, std::size_t size) {
  auto* s = static_cast<LibraryFaultStream*>(cookie);
  if (IoStatus refused = s->progress_.start(size); !refused) {
    errno = refused.error();
    return -1;
  }
  // size is already cut by start, so just the part that was let through is kept and counted.
  s->written_.insert(s->written_.end(), from, from + size);
  s->progress_.moved(size);
  return static_cast<ssize_t>(size);
}
