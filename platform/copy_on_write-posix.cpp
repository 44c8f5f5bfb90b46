#include "platform/copy_on_write.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

#include "platform/again_after_signal-posix.h"

namespace {

constexpr long kBtrfsMagic = 0x9123683E;

/// True when the file system writes every overwritten block anew: btrfs,
/// unless the file is marked to be overwritten in place.
bool alwaysCopiesOnWrite(int fd) {
  struct statfs kind;
  if (again([&] { return ::fstatfs(fd, &kind); }) != 0 || kind.f_type != kBtrfsMagic)
    return false;
  int flags = 0;
  if (again([&] { return ::ioctl(fd, FS_IOC_GETFLAGS, &flags); }) == 0 &&
      (flags & FS_NOCOW_FL) != 0)
    return false;
  return true;
}

/// True when some block of the first `length` bytes is shared with another
/// file (a reflinked copy, a snapshot), as the file system's extent map
/// says; false where it has no such map.
bool sharesBlocks(int fd, std::uint64_t length) {
  constexpr unsigned kExtentsAtOnce = 64;
  alignas(struct fiemap) unsigned char room[sizeof(struct fiemap) +
                                            kExtentsAtOnce * sizeof(struct fiemap_extent)];
  auto* map = reinterpret_cast<struct fiemap*>(room);
  std::uint64_t start = 0;
  while (start < length) {
    std::memset(room, 0, sizeof room);
    map->fm_start = start;
    map->fm_length = length - start;
    map->fm_extent_count = kExtentsAtOnce;
    if (again([&] { return ::ioctl(fd, FS_IOC_FIEMAP, map); }) != 0) return false;
    if (map->fm_mapped_extents == 0) return false;
    for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
      const struct fiemap_extent& extent = map->fm_extents[i];
      if (extent.fe_flags & FIEMAP_EXTENT_SHARED) return true;
      if (extent.fe_flags & FIEMAP_EXTENT_LAST) return false;
    }
    const struct fiemap_extent& last = map->fm_extents[map->fm_mapped_extents - 1];
    start = last.fe_logical + last.fe_length;
  }
  return false;
}

/// Bytes the file system can still give to this process.
bool freeBytes(int fd, std::uint64_t& bytes) {
  struct statvfs status;
  if (again([&] { return ::fstatvfs(fd, &status); }) != 0) return false;
  bytes = static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
  return true;
}

}  // namespace

IoStatus makeRoomForNewCopy(int fd, std::uint64_t length) {
  if (length == 0) return {};
  bool copies = alwaysCopiesOnWrite(fd);
  if (!copies) {
    if (!sharesBlocks(fd, length)) return {};
    // Blocks of their own now, so the write overwrites them in place; a
    // file system without room for them says so here, not halfway.
    auto offset = static_cast<off_t>(length);
    if (again([&] { return ::fallocate(fd, FALLOC_FL_UNSHARE_RANGE, 0, offset); }) == 0)
      return {};
    if (errno != EOPNOTSUPP && errno != EINVAL && errno != ENOSYS) return IoStatus::lastFailure();
  }
  // The whole new copy is written beside the old one, which is given back
  // only once the new one is committed.
  std::uint64_t free = 0;
  if (!freeBytes(fd, free)) return IoStatus::lastFailure();
  if (free < length) return IoStatus::failure(ENOSPC);
  return {};
}
