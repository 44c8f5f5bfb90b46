#include "platform/state_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "platform/again_after_signal-posix.h"
#include "platform/state_records.h"

namespace {

using namespace state_records;

/// $XDG_STATE_HOME/byteturn, or ~/.local/state/byteturn where it is unset or
/// not absolute. Empty when there is no home either.
std::string folderPath() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/byteturn";
  const char* home = std::getenv("HOME");
  std::string base = home != nullptr && home[0] == '/' ? home : "";
  if (base.empty()) {
    const passwd* user = ::getpwuid(::getuid());
    if (user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] == '/') base = user->pw_dir;
  }
  if (base.empty()) return {};
  return base + "/.local/state/byteturn";
}

IoStatus syncFolder(int folder) {
  return again([&] { return ::fsync(folder); }) == 0 ? IoStatus() : IoStatus::lastFailure();
}

/// A folder descriptor, closed at the end of the scope.
struct Folder {
  int fd = -1;
  Folder() = default;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() {
    if (fd >= 0) ::close(fd);
  }
  void take(int other) {
    if (fd >= 0) ::close(fd);
    fd = other;
  }
};

/// True when others cannot change what the folder `status` holds: it is the
/// user's (or root's, above the state folder), and nobody else may write in
/// it, or only as /tmp lets them, where an entry's owner alone can remove or
/// rename it.
bool folderIsSafe(const struct stat& status, bool own) {
  const uid_t user = ::geteuid();
  if (status.st_uid != user && (own || status.st_uid != 0)) return false;
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
  return !own && (status.st_mode & S_ISVTX) != 0;
}

/// True when the entry `status` is a record file this user made: a plain
/// file of the user's with no other name.
bool isOwnFile(const struct stat& status) {
  return S_ISREG(status.st_mode) && status.st_uid == ::geteuid() && status.st_nlink == 1;
}

/// Opens the state folder into `folder`, walking down from the root one
/// folder at a time and checking each: every folder on the way must be safe
/// from others, and the state folder itself the user's alone. A symbolic
/// link on the way is followed only where it is the user's or root's, in a
/// folder that is safe; the state folder itself is never a link. With
/// `make`, missing folders are made, private to the user, each on the disk
/// in its parent. ENOENT where there is no folder (and none is made).
IoStatus openFolder(bool make, Folder& folder) {
  const std::string path = folderPath();
  if (path.empty()) return IoStatus::failure(ENOENT);
  folder.take(again([&] { return ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (folder.fd < 0) return IoStatus::lastFailure();
  struct stat status;
  if (again([&] { return ::fstat(folder.fd, &status); }) != 0) return IoStatus::lastFailure();
  if (!folderIsSafe(status, false)) return IoStatus::failure(StateFolder::kNotOwnAlone);
  std::string::size_type at = 1;
  while (at < path.size()) {
    std::string::size_type slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    const std::string name = path.substr(at, slash - at);
    at = slash + 1;
    if (name.empty() || name == ".") continue;
    const bool last = at >= path.size();
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;
    struct stat entry;
    if (again([&] { return ::fstatat(folder.fd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW); }) !=
        0) {
      if (errno != ENOENT || !make) return IoStatus::lastFailure();
      if (again([&] { return ::mkdirat(folder.fd, name.c_str(), 0700); }) != 0 && errno != EEXIST)
        return IoStatus::lastFailure();
      if (IoStatus synced = syncFolder(folder.fd); !synced) return synced;
    } else if (S_ISLNK(entry.st_mode)) {
      if (last || (entry.st_uid != ::geteuid() && entry.st_uid != 0))
        return IoStatus::failure(StateFolder::kNotOwnAlone);
      flags &= ~O_NOFOLLOW;
    }
    int next = again([&] { return ::openat(folder.fd, name.c_str(), flags); });
    if (next < 0)
      return errno == ELOOP ? IoStatus::failure(StateFolder::kNotOwnAlone) : IoStatus::lastFailure();
    folder.take(next);
    if (again([&] { return ::fstat(folder.fd, &status); }) != 0) return IoStatus::lastFailure();
    if (!folderIsSafe(status, last)) return IoStatus::failure(StateFolder::kNotOwnAlone);
  }
  return {};
}

IoStatus writeWhole(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = again([&] { return ::write(fd, bytes.data() + done, bytes.size() - done); });
    if (put < 0) return IoStatus::lastFailure();
    if (put == 0) return IoStatus::failure(ENOSPC);
    done += static_cast<std::size_t>(put);
  }
  return {};
}

IoStatus writePieces(int fd, const StateFolder::Pieces& pieces, bool onDisk) {
  IoStatus status;
  for (std::span<const std::uint8_t> piece : pieces)
    if (status) status = writeWhole(fd, piece);
  if (status && onDisk && again([&] { return ::fsync(fd); }) != 0) status = IoStatus::lastFailure();
  return status;
}

/// Opens `name` in `folder`, never through a symbolic link, and holds it
/// against every other process; -1 with `failure` set otherwise
/// (kHeldElsewhere when another holds it).
int openHeld(int folder, const std::string& name, int access, IoStatus& failure) {
  int fd = again([&] {
    return ::openat(folder, name.c_str(), access | O_NOFOLLOW | O_CLOEXEC, 0600);
  });
  if (fd < 0) {
    failure = errno == ELOOP ? IoStatus::failure(StateFolder::kNotOwnAlone)
                             : IoStatus::lastFailure();
    return -1;
  }
  if (again([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
    failure = errno == EWOULDBLOCK ? IoStatus::failure(StateFolder::kHeldElsewhere)
                                   : IoStatus::lastFailure();
    ::close(fd);
    return -1;
  }
  return fd;
}

/// True where `error` says the folder's file system has no hard links.
bool noHardLinks(int error) {
  return error == EPERM || error == EROFS || error == EOPNOTSUPP || error == ENOTSUP ||
         error == ENOSYS;
}

/// True where `error` says the file system cannot rename without replacing.
bool noSafeRename(int error) {
  return error == EINVAL || error == EPERM || error == EROFS || error == EOPNOTSUPP ||
         error == ENOTSUP || error == ENOSYS;
}

/// True when the first bytes of the open file `fd` are a record's mark.
bool beginsWithMark(int fd) {
  std::uint8_t mark[sizeof StateFolder::kRecordMark];
  ssize_t got = again([&] { return ::pread(fd, mark, sizeof mark, 0); });
  return got == static_cast<ssize_t>(sizeof mark) &&
         std::memcmp(mark, StateFolder::kRecordMark, sizeof mark) == 0;
}

class PosixStateFolder : public StateFolder {
 public:
  IoStatus create(const std::string& stem, const Pieces& pieces, Lasting lasting,
                  std::string& name) override {
    Folder folder;
    if (IoStatus opened = openFolder(true, folder); !opened) return opened;
    // Written and synced under a name no other process uses, then given its
    // record name, which no other record has: a record is never half there.
    const std::string own = stem + "-" + std::to_string(::getpid());
    const std::string unfinished = own + kUnfinishedEnd;
    IoStatus failure;
    int fd = openHeld(folder.fd, unfinished, O_RDWR | O_CREAT | O_TRUNC, failure);
    if (fd < 0) return failure;
    const bool onDisk = lasting == Lasting::PowerCut;
    IoStatus status = writePieces(fd, pieces, onDisk);
    // A hard link where the file system has them; else a rename that never
    // replaces another record; else the record made anew under its name,
    // which no other has, and written there.
    enum class Naming { Link, Rename, Exclusive } naming = Naming::Link;
    bool unfinishedLeft = true;
    std::string chosen;
    for (unsigned attempt = 0; status && chosen.empty();) {
      std::string candidate = candidateName(own, attempt);
      int result = 0;
      if (naming == Naming::Link) {
        result = ::linkat(folder.fd, unfinished.c_str(), folder.fd, candidate.c_str(), 0);
        if (result != 0 && noHardLinks(errno)) {
          naming = Naming::Rename;
          continue;
        }
      } else if (naming == Naming::Rename) {
        result = ::renameat2(folder.fd, unfinished.c_str(), folder.fd, candidate.c_str(),
                             RENAME_NOREPLACE);
        if (result != 0 && noSafeRename(errno)) {
          naming = Naming::Exclusive;
          continue;
        }
        if (result == 0) unfinishedLeft = false;
      } else {
        IoStatus made;
        int record = openHeld(folder.fd, candidate, O_RDWR | O_CREAT | O_EXCL, made);
        if (record < 0) {
          if (made.error() != EEXIST) status = made;
          result = -1;
          errno = EEXIST;
        } else {
          status = writePieces(record, pieces, onDisk);
          ::close(fd);
          fd = record;
        }
      }
      if (result == 0) {
        chosen = candidate;
      } else if (errno == EEXIST || errno == EINTR) {
        if (errno == EEXIST) ++attempt;
      } else {
        status = IoStatus::lastFailure();
      }
    }
    if (unfinishedLeft) ::unlinkat(folder.fd, unfinished.c_str(), 0);
    if (status && onDisk) status = syncFolder(folder.fd);
    if (!status) {
      if (!chosen.empty()) ::unlinkat(folder.fd, chosen.c_str(), 0);
      ::close(fd);
      return status;
    }
    held_.hold(chosen, fd, lasting);
    name = chosen;
    return {};
  }

  IoStatus list(std::vector<std::string>& names) override {
    names.clear();
    passedOver_ = 0;
    Folder folder;
    if (IoStatus opened = openFolder(false, folder); !opened)
      return opened.error() == ENOENT || opened.error() == ENOTDIR ? IoStatus() : opened;
    int listed = again([&] { return ::fcntl(folder.fd, F_DUPFD_CLOEXEC, 0); });
    DIR* listing = listed < 0 ? nullptr : ::fdopendir(listed);
    if (listing == nullptr) {
      IoStatus failure = IoStatus::lastFailure();
      if (listed >= 0) ::close(listed);
      return failure;
    }
    std::vector<std::string> unfinished;
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(listing);
      if (entry == nullptr) break;
      std::string entryName = entry->d_name;
      if (!isRecord(entryName) && !isUnfinished(entryName)) continue;
      struct stat status;
      if (::fstatat(folder.fd, entryName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (!isOwnFile(status)) {
        if (isRecord(entryName)) ++passedOver_;
        continue;
      }
      if (isRecord(entryName)) names.push_back(entryName);
      if (isUnfinished(entryName)) unfinished.push_back(entryName);
    }
    IoStatus status = errno == 0 ? IoStatus() : IoStatus::lastFailure();
    ::closedir(listing);
    // A record never given its name was cut short before its file was
    // touched. Only one this program made goes: the user's own, unheld, and
    // beginning as every record does.
    for (const std::string& left : unfinished) {
      IoStatus failure;
      int fd = openHeld(folder.fd, left, O_RDONLY, failure);
      if (fd < 0) continue;
      struct stat held;
      if (again([&] { return ::fstat(fd, &held); }) == 0 && isOwnFile(held) && beginsWithMark(fd))
        ::unlinkat(folder.fd, left.c_str(), 0);
      ::close(fd);
    }
    return status;
  }

  std::size_t passedOver() const override { return passedOver_; }

  IoStatus take(const std::string& name, std::vector<std::uint8_t>& content) override {
    Folder folder;
    if (IoStatus opened = openFolder(false, folder); !opened) return opened;
    IoStatus failure;
    int fd = openHeld(folder.fd, name, O_RDONLY, failure);
    if (fd < 0) return failure;
    // Removed by its holder between the open and the hold.
    struct stat status;
    if (again([&] { return ::fstat(fd, &status); }) != 0) failure = IoStatus::lastFailure();
    else if (status.st_nlink == 0) failure = IoStatus::failure(ENOENT);
    else if (!isOwnFile(status)) failure = IoStatus::failure(kNotOwnAlone);
    content.clear();
    while (failure.ok()) {
      std::uint8_t chunk[65536];
      ssize_t got = again([&] { return ::read(fd, chunk, sizeof chunk); });
      if (got < 0) failure = IoStatus::lastFailure();
      if (got <= 0) break;
      content.insert(content.end(), chunk, chunk + got);
    }
    if (!failure.ok()) {
      ::close(fd);
      return failure;
    }
    held_.hold(name, fd);
    return {};
  }

  IoStatus remove(const std::string& name) override {
    Folder folder;
    IoStatus status = openFolder(false, folder);
    if (status && again([&] { return ::unlinkat(folder.fd, name.c_str(), 0); }) != 0)
      status = IoStatus::lastFailure();
    if (status && held_.lasting(name) == Lasting::PowerCut) status = syncFolder(folder.fd);
    release(name);
    return status;
  }

  void release(const std::string& name) override { held_.release(name); }

  std::string pathOf(const std::string& name) override { return folderPath() + "/" + name; }

 private:
  static void closeHeld(int fd) { ::close(fd); }
  Held<int, closeHeld> held_;
  std::size_t passedOver_ = 0;
};

}  // namespace

StateFolder& platformStateFolder() {
  static PosixStateFolder folder;
  return folder;
}

std::string absolutePathOf(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::string folder(4096, '\0');
  while (::getcwd(folder.data(), folder.size()) == nullptr) {
    if (errno != ERANGE) return path;
    folder.resize(folder.size() * 2);
  }
  folder.resize(std::char_traits<char>::length(folder.c_str()));
  return folder == "/" ? "/" + path : folder + "/" + path;
}
