#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/worker_threads.h"

/// The sector fingerprints of a block as it is loaded, taken on a thread of
/// its own behind the loading, so that the repair record is all but ready
/// when the last byte is in. Where no thread can be had, every sector is
/// fingerprinted at the end instead.
class LoadingFingerprints {
 public:
  /// Makes room for the fingerprints of `length` bytes at `block`; false,
  /// with nothing taken, where there is not enough memory.
  bool begin(const std::uint8_t* block, std::uint64_t length);

  /// `loaded` bytes of the block are in and will not change: the whole
  /// sectors among them may be fingerprinted from now on.
  void loadedUpTo(std::uint64_t loaded);

  /// The loading has ended with `loaded` bytes: the fingerprint of every
  /// sector of them, the last and shorter one included.
  std::vector<std::uint32_t> finish(std::uint64_t loaded);

 private:
  const std::uint8_t* block_ = nullptr;
  std::vector<std::uint32_t> fingerprints_;
  std::uint64_t done_ = 0;     ///< sectors fingerprinted or handed out
  std::atomic<bool> idle_{true};
  BackgroundTask task_;  ///< last, so it is waited for before the rest goes
};
