#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

/// Bytes of memory this process could still take and fill without the
/// system killing it for want of memory: the least of what the system has
/// available and what each memory-limited control group it belongs to
/// (version 1 or 2, itself and every group above it) still allows, page
/// cache counted as free since it is given up on demand. No value when none
/// of these can be read.
std::optional<std::uint64_t> memoryHeadroom();

/// The same, read from the files under `root` as if it were the top of the
/// file system ("" for the system's own): its /proc/meminfo,
/// /proc/self/cgroup and /proc/self/mountinfo, and the group hierarchies
/// where that mountinfo says they are mounted. At most 2048 bytes long.
std::optional<std::uint64_t> memoryHeadroomUnder(std::string_view root);

// The readings behind it, each from the text of one system file, so that
// they can be tried on samples.
namespace memory_figures {

/// A figure no file gave: no limit.
constexpr std::uint64_t kNoLimit = UINT64_MAX;

/// "MemAvailable" of /proc/meminfo, in bytes.
std::optional<std::uint64_t> availableMemory(std::string_view meminfo);

/// The group path of /proc/self/cgroup: of the unified hierarchy ("0::")
/// when `unified`, else of the version 1 hierarchy that holds the memory
/// controller.
std::optional<std::string_view> groupPath(std::string_view procCgroup, bool unified);

/// Where the hierarchy is mounted, from /proc/self/mountinfo: a "cgroup2"
/// file system when `unified`, else a "cgroup" one with the memory
/// controller. `root` receives the group that mount shows as its top.
std::optional<std::string_view> mountPoint(std::string_view mountinfo, bool unified,
                                           std::string_view& root);

/// A limit or usage file's number; kNoLimit for "max".
std::optional<std::uint64_t> figure(std::string_view text);

/// Page-cache bytes of memory.stat (active and inactive file pages; in
/// version 1 the whole subtree's where given).
std::uint64_t pageCache(std::string_view memoryStat);

/// What one group still allows: its limit less what it uses beyond its page
/// cache; 0 when it is over.
std::uint64_t groupHeadroom(std::uint64_t limit, std::uint64_t usage, std::uint64_t cache);

}  // namespace memory_figures
