#include "conversion/loading_fingerprints.h"

#include <new>
#include <stdexcept>

#include "conversion/file_piece.h"
#include "conversion/sector_fingerprint.h"

namespace {

// A thread is started for no fewer sectors than a piece holds: starting one
// costs more than fingerprinting a few.
constexpr std::uint64_t kLeastHandedOut = kFilePiece / kSectorSize;

}  // namespace

bool LoadingFingerprints::begin(const std::uint8_t* block, std::uint64_t length) {
  block_ = block;
  done_ = 0;
  try {
    fingerprints_.assign(static_cast<std::size_t>(sectorsIn(length)), 0);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

void LoadingFingerprints::loadedUpTo(std::uint64_t loaded) {
  const std::uint64_t whole = loaded / kSectorSize;
  if (whole > fingerprints_.size() || whole - done_ < kLeastHandedOut || !idle_.load(std::memory_order_acquire)) return;
  task_.wait();
  const std::uint64_t first = done_;
  const std::uint64_t count = whole - first;
  idle_.store(false, std::memory_order_relaxed);
  // Whole sectors only: how long the file turns out to be changes none of them.
  bool started = task_.start([this, first, count] {
    fingerprintSectors(block_, (first + count) * kSectorSize, first, count,
                       fingerprints_.data() + first);
    idle_.store(true, std::memory_order_release);
  });
  if (started)
    done_ = whole;
  else
    idle_.store(true, std::memory_order_relaxed);
}

std::vector<std::uint32_t> LoadingFingerprints::finish(std::uint64_t loaded) {
  task_.wait();
  fingerprints_.resize(static_cast<std::size_t>(sectorsIn(loaded)));
  const std::uint64_t rest = fingerprints_.size() - done_;
  if (rest > 0) fingerprintAll(block_, loaded, done_, rest, fingerprints_.data() + done_);
  done_ = fingerprints_.size();
  return std::move(fingerprints_);
}
