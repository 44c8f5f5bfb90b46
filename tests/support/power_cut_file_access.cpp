/*
 * Simulates a disk that loses unsynced data when the power goes. Writes are split into sectors
 * held in waiting_, reads lay those sectors over what the real file returns, and a sync or a cut
 * moves them into the file at path_. Each sector written and each sync counts as an event, and any
 * of them may throw PowerCut. One recursive lock covers waiting_ and the event count.
 */
#include "tests/support/power_cut_file_access.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "conversion/sector_fingerprint.h"

namespace {

// Writes through a descriptor of its own and does not truncate, so the rest of the file stays as
// it was.
void putOnDisk(const std::string& path, std::uint64_t sector, const std::vector<std::uint8_t>& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  ssize_t put = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(sector * kSectorSize));
  ::close(fd);
  if (put != static_cast<ssize_t>(bytes.size())) throw std::runtime_error("cannot write " + path);
}

}  // namespace

OpenedFile PowerCutFileAccess::reopenForUpdate(BufferedStream& loaded, const std::string& path) {
  if (!path_.empty() && path_ != path) throw std::logic_error("one file at a time");
  // Sync and cut write to this path, so the file has to be reopened here before either has sectors
  // to put down.
  path_ = path;
  return ForwardingFileAccess::reopenForUpdate(loaded, path);
}

void PowerCutFileAccess::cutPower(const std::function<bool(std::uint64_t)>& kept) {
  std::lock_guard<std::recursive_mutex> held(lock_);
  for (const auto& [sector, bytes] : waiting_)
    if (kept(sector)) putOnDisk(path_, sector, bytes);
  waiting_.clear();
}

IoStatus PowerCutFileAccess::readFullyAt(BufferedStream& file, std::uint8_t* into,
                                         std::size_t size, std::uint64_t offset,
                                         std::size_t& read) {
  std::lock_guard<std::recursive_mutex> held(lock_);
  IoStatus status = target().readFullyAt(file, into, size, offset, read);
  if (!status) return status;
  for (const auto& [sector, bytes] : waiting_) {
    std::uint64_t start = sector * kSectorSize;
    std::uint64_t end = start + bytes.size();
    if (end <= offset || start >= offset + read) continue;
    // Copies just the overlap. If sectors were 512 bytes, a read of 1000 bytes at offset 256 would
    // take the last 256 bytes of sector 0 to the start of the buffer, then all of sector 1 to
    // position 256.
    std::uint64_t from = start > offset ? start : offset;
    std::uint64_t to = end < offset + read ? end : offset + read;
    std::memcpy(into + (from - offset), bytes.data() + (from - start), to - from);
  }
  return {};
}

IoStatus PowerCutFileAccess::writeFullyAt(BufferedStream&, const std::uint8_t* data,
                                          std::size_t size, std::uint64_t offset,
                                          std::size_t& written) {
  std::lock_guard<std::recursive_mutex> held(lock_);
  // waiting_ is keyed by whole sector numbers, so a write starting inside a sector could not be
  // placed.
  if (offset % kSectorSize != 0) throw std::logic_error("writes start on a sector");
  // A file system that takes the bytes straight from the buffer (a direct
  // write) gets them off its sectors unless the buffer lies in its page as
  // the offset lies in the file's.
  if ((reinterpret_cast<std::uintptr_t>(data) - offset) % kPageSize != 0)
    throw std::logic_error("a buffer written to the file lies off its page");
  written = 0;
  while (written < size) {
    std::size_t piece = size - written < kSectorSize ? size - written : kSectorSize;
    // Takes lock_ a second time, hence the recursive mutex. If it throws, this sector is lost,
    // while the earlier ones of the same call are already waiting.
    event();
    std::uint64_t sector = (offset + written) / kSectorSize;
    std::vector<std::uint8_t>& waiting = waiting_[sector];
    // A short last sector written over a longer one keeps the longer's rest.
    if (waiting.size() < piece) waiting.resize(piece);
    std::memcpy(waiting.data(), data + written, piece);
    written += piece;
  }
  return {};
}

IoStatus PowerCutFileAccess::syncToDisk(BufferedStream&) {
  std::lock_guard<std::recursive_mutex> held(lock_);
  // Counted before anything is put down, so a cut at a sync leaves every sector waiting for
  // cutPower to decide on.
  event();
  for (const auto& [sector, bytes] : waiting_) putOnDisk(path_, sector, bytes);
  waiting_.clear();
  return {};
}
