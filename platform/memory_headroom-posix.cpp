#include "platform/memory_headroom.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/again_after_signal-posix.h"

namespace memory_figures {
namespace {

/// The next line of `text`, taken off its front.
std::string_view nextLine(std::string_view& text) {
  std::size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

/// The next blank-separated field of `line`, taken off its front.
std::string_view nextField(std::string_view& line) {
  std::size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    line = {};
    return {};
  }
  line.remove_prefix(start);
  std::size_t end = line.find(' ');
  std::string_view field = line.substr(0, end);
  line.remove_prefix(end == std::string_view::npos ? line.size() : end);
  return field;
}

/// The decimal number at the start of `text` (after blanks); none when
/// there is none or it does not fit.
std::optional<std::uint64_t> number(std::string_view text) {
  std::size_t at = text.find_first_not_of(" \t");
  if (at == std::string_view::npos || text[at] < '0' || text[at] > '9') return std::nullopt;
  std::uint64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    auto digit = static_cast<std::uint64_t>(text[at] - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

/// True when the comma-separated `list` holds `item`.
bool listHolds(std::string_view list, std::string_view item) {
  while (!list.empty()) {
    std::size_t comma = list.find(',');
    if (list.substr(0, comma) == item) return true;
    list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
  }
  return false;
}

}  // namespace

std::optional<std::uint64_t> availableMemory(std::string_view meminfo) {
  while (!meminfo.empty()) {
    std::string_view line = nextLine(meminfo);
    if (!line.starts_with("MemAvailable:")) continue;
    line.remove_prefix(std::strlen("MemAvailable:"));
    std::optional<std::uint64_t> kib = number(line);
    if (!kib || *kib > UINT64_MAX / 1024) return std::nullopt;
    return *kib * 1024;
  }
  return std::nullopt;
}

std::optional<std::string_view> groupPath(std::string_view procCgroup, bool unified) {
  while (!procCgroup.empty()) {
    // hierarchy-id:controller-list:path
    std::string_view line = nextLine(procCgroup);
    std::size_t first = line.find(':');
    if (first == std::string_view::npos) continue;
    std::size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    std::string_view id = line.substr(0, first);
    std::string_view controllers = line.substr(first + 1, second - first - 1);
    std::string_view path = line.substr(second + 1);
    bool wanted = unified ? id == "0" && controllers.empty() : listHolds(controllers, "memory");
    if (wanted && path.starts_with('/')) return path;
  }
  return std::nullopt;
}

std::optional<std::string_view> mountPoint(std::string_view mountinfo, bool unified,
                                           std::string_view& root) {
  while (!mountinfo.empty()) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    std::string_view line = nextLine(mountinfo);
    std::string_view rest = line;
    nextField(rest);
    nextField(rest);
    nextField(rest);
    std::string_view mountRoot = nextField(rest);
    std::string_view point = nextField(rest);
    std::size_t separator = rest.find(" - ");
    if (point.empty() || separator == std::string_view::npos) continue;
    rest.remove_prefix(separator + 3);
    std::string_view type = nextField(rest);
    nextField(rest);
    std::string_view options = nextField(rest);
    bool wanted = unified ? type == "cgroup2" : type == "cgroup" && listHolds(options, "memory");
    if (!wanted) continue;
    root = mountRoot;
    return point;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> figure(std::string_view text) {
  std::size_t at = text.find_first_not_of(" \t");
  if (at != std::string_view::npos && text.substr(at).starts_with("max")) return kNoLimit;
  return number(text);
}

std::uint64_t pageCache(std::string_view memoryStat) {
  std::uint64_t own = 0, subtree = 0;
  bool subtreeGiven = false;
  while (!memoryStat.empty()) {
    std::string_view line = nextLine(memoryStat);
    std::string_view key = nextField(line);
    std::optional<std::uint64_t> value = number(line);
    if (!value) continue;
    if (key == "active_file" || key == "inactive_file") own += *value;
    if (key == "total_active_file" || key == "total_inactive_file") {
      subtree += *value;
      subtreeGiven = true;
    }
  }
  return subtreeGiven ? subtree : own;
}

std::uint64_t groupHeadroom(std::uint64_t limit, std::uint64_t usage, std::uint64_t cache) {
  std::uint64_t held = usage - std::min(usage, cache);
  return limit - std::min(limit, held);
}

}  // namespace memory_figures

namespace {

using namespace memory_figures;

// Asked while memory is short, so nothing here takes any from the heap:
// every file is read into a buffer on the stack.
constexpr std::size_t kPathRoom = 4096;

/// The start of the file at `path`, at most `room` bytes of it; empty when it
/// cannot be read.
std::string_view readStart(const char* path, char* buffer, std::size_t room) {
  int fd = again([&] { return ::open(path, O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return {};
  std::size_t filled = 0;
  while (filled < room) {
    ssize_t got = again([&] { return ::read(fd, buffer + filled, room - filled); });
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return {buffer, filled};
}

/// `directory`/`name` into `path`; false when it does not fit.
bool join(char (&path)[kPathRoom], std::string_view directory, const char* name) {
  int length = std::snprintf(path, kPathRoom, "%.*s/%s", static_cast<int>(directory.size()),
                             directory.data(), name);
  return length > 0 && static_cast<std::size_t>(length) < kPathRoom;
}

/// One figure file of the group at `directory`; none when it is missing.
std::optional<std::uint64_t> groupFigure(std::string_view directory, const char* name) {
  char path[kPathRoom];
  char text[64];
  if (!join(path, directory, name)) return std::nullopt;
  std::string_view read = readStart(path, text, sizeof text);
  if (read.empty()) return std::nullopt;
  return figure(read);
}

/// The least of `least` and the headroom of the group at `group` (under the
/// hierarchy mounted at `mount`) and of every group above it.
std::uint64_t hierarchyHeadroom(std::string_view mount, std::string_view group, bool unified,
                                std::uint64_t least) {
  const char* limitName = unified ? "memory.max" : "memory.limit_in_bytes";
  const char* usageName = unified ? "memory.current" : "memory.usage_in_bytes";
  char directory[kPathRoom];
  int length = std::snprintf(directory, sizeof directory, "%.*s%.*s",
                             static_cast<int>(mount.size()), mount.data(),
                             static_cast<int>(group.size()), group.data());
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof directory) return kNoLimit;
  std::string_view level(directory, static_cast<std::size_t>(length));
  while (!level.empty() && level.back() == '/') level.remove_suffix(1);
  for (;;) {
    std::optional<std::uint64_t> limit = groupFigure(level, limitName);
    std::optional<std::uint64_t> usage = groupFigure(level, usageName);
    // Its page cache only adds to what a group allows, and reading it is
    // dear: not read where the group allows at least `least` without it.
    const bool roomy = limit && usage && *usage <= *limit && *limit - *usage >= least;
    if (limit && usage && *limit != kNoLimit && !roomy) {
      char path[kPathRoom];
      std::array<char, 8192> stat;
      std::uint64_t cache = 0;
      if (join(path, level, "memory.stat"))
        cache = pageCache(readStart(path, stat.data(), stat.size()));
      least = std::min(least, groupHeadroom(*limit, *usage, cache));
    }
    if (level.size() <= mount.size()) break;
    std::size_t slash = level.rfind('/');
    if (slash == std::string_view::npos || slash < mount.size()) break;
    level = level.substr(0, std::max(slash, mount.size()));
  }
  return least;
}

}  // namespace

std::optional<std::uint64_t> memoryHeadroom() { return memoryHeadroomUnder(""); }

std::optional<std::uint64_t> memoryHeadroomUnder(std::string_view top) {
  if (top.size() > kPathRoom / 2) return std::nullopt;
  char path[kPathRoom];
  bool known = false;
  std::uint64_t least = kNoLimit;

  std::array<char, 8192> meminfo;
  if (join(path, top, "proc/meminfo")) {
    if (std::optional<std::uint64_t> available =
            availableMemory(readStart(path, meminfo.data(), meminfo.size()))) {
      least = *available;
      known = true;
    }
  }

  std::array<char, 4096> groups;
  std::string_view procCgroup;
  if (join(path, top, "proc/self/cgroup"))
    procCgroup = readStart(path, groups.data(), groups.size());
  std::array<char, 65536> mounts;
  std::string_view mountinfo;
  if (join(path, top, "proc/self/mountinfo"))
    mountinfo = readStart(path, mounts.data(), mounts.size());
  for (bool unified : {true, false}) {
    std::optional<std::string_view> group = groupPath(procCgroup, unified);
    std::string_view root;
    std::optional<std::string_view> mount = mountPoint(mountinfo, unified, root);
    if (!group || !mount) continue;
    // Where the mount shows a group of its own as its top (a container's),
    // the path is read below that group. A group outside it (one whose name
    // merely begins the same included) this mount does not show.
    std::string_view below = *group;
    while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
    if (root != "/") {
      if (!below.starts_with(root) || (below.size() > root.size() && below[root.size()] != '/'))
        continue;
      below.remove_prefix(root.size());
    }
    char mounted[kPathRoom];
    int length = std::snprintf(mounted, sizeof mounted, "%.*s%.*s",
                               static_cast<int>(top.size()), top.data(),
                               static_cast<int>(mount->size()), mount->data());
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof mounted) continue;
    std::uint64_t headroom = hierarchyHeadroom(
        std::string_view(mounted, static_cast<std::size_t>(length)), below, unified, least);
    if (headroom != kNoLimit) known = true;
    least = std::min(least, headroom);
  }
  if (!known) return std::nullopt;
  return least;
}
