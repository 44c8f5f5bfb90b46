#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/scripted_file_access.h"

/// Thrown where the power goes: the program stops there, mid-call.
struct PowerCut {};

/// The platform's file access over a real file, with a disk that keeps only
/// what was synced: written data waits apart, sector by sector, until a sync
/// puts it on the disk (the real file). Reads see it, as they would through
/// the system's cache. The power goes at the `cutAt`th event (a sector
/// written, a sync, a change of the state folder, counting from 1); then
/// `keepAtCut` chooses which of the waiting sectors the disk had kept. Every
/// buffer written must lie in its page as its offset lies in the file's, as
/// a file system that takes direct writes needs.
class PowerCutFileAccess : public ForwardingFileAccess {
 public:
  static constexpr std::uint64_t kPageSize = 4096;
  long long cutAt = -1;  ///< -1: the power stays on
  long long events = 0;  ///< counted so far

  /// Counts an event and cuts the power when its turn has come.
  void event() {
    std::lock_guard<std::recursive_mutex> held(lock_);
    if (++events == cutAt) throw PowerCut{};
  }

  /// Whatever was written and not synced: each sector for which `kept` is
  /// true reaches the disk, the rest is lost.
  void cutPower(const std::function<bool(std::uint64_t sector)>& kept);

  /// Sectors written and not yet synced.
  std::size_t waiting() const {
    std::lock_guard<std::recursive_mutex> held(lock_);
    return waiting_.size();
  }

  IoStatus readFullyAt(BufferedStream& file, std::uint8_t* into, std::size_t size,
                       std::uint64_t offset, std::size_t& read) override;
  IoStatus writeFullyAt(BufferedStream& file, const std::uint8_t* data, std::size_t size,
                        std::uint64_t offset, std::size_t& written) override;
  IoStatus syncToDisk(BufferedStream& file) override;
  OpenedFile reopenForUpdate(BufferedStream& loaded, const std::string& path) override;

 private:
  std::string path_;  ///< the one file written
  std::map<std::uint64_t, std::vector<std::uint8_t>> waiting_;
  // The write-back reads the next piece back on a thread of its own while
  // the piece before is written.
  mutable std::recursive_mutex lock_;
};
