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
#include "platform/state_folder_calls.h"

// The state folder's calls on Linux. The folder and the records are reached
// through descriptors, one folder at a time from the root, never by a path
// that could be swapped under them.
namespace {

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

int fd(FolderCalls::Handle handle) { return static_cast<int>(handle); }

class PosixFolderCalls : public FolderCalls {
 public:
  /// $XDG_STATE_HOME/byteturn, then ~/.local/state/byteturn, the home from
  /// $HOME or else from the user's entry.
  bool place(unsigned at, std::string& base, std::string& below) override {
    const char* found = nullptr;
    below = ".local/state/byteturn";
    if (at == 0) {
      found = std::getenv("XDG_STATE_HOME");
      below = "byteturn";
    } else if (at == 1) {
      found = std::getenv("HOME");
    } else if (at == 2) {
      const passwd* user = ::getpwuid(::getuid());
      if (user != nullptr) found = user->pw_dir;
    } else {
      return false;
    }
    base = found != nullptr ? found : "";
    return true;
  }

  bool fromRoot(const std::string& path) override { return !path.empty() && path[0] == '/'; }
  char separator() override { return '/'; }
  std::size_t rootLength(const std::string&) override { return 1; }
  unsigned long processId() override { return static_cast<unsigned long>(::getpid()); }

  IoStatus openRoot(const std::string& root, Folder& folder) override {
    folder.handle = again([&] { return ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (folder.handle < 0) return IoStatus::lastFailure();
    struct stat status;
    if (again([&] { return ::fstat(fd(folder.handle), &status); }) != 0)
      return IoStatus::lastFailure();
    if (!folderIsSafe(status, false)) return IoStatus::failure(StateFolder::kNotOwnAlone);
    folder.path = root;
    return {};
  }

  /// A symbolic link on the way is followed only where it is the user's or
  /// root's, in a folder that is safe; the state folder itself is never a
  /// link, and must be the user's alone.
  IoStatus enter(Folder& folder, const std::string& name, bool last) override {
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;
    struct stat entry;
    if (again([&] { return ::fstatat(fd(folder.handle), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW); }) != 0)
      return IoStatus::lastFailure();
    if (S_ISLNK(entry.st_mode)) {
      if (last || (entry.st_uid != ::geteuid() && entry.st_uid != 0))
        return IoStatus::failure(StateFolder::kNotOwnAlone);
      flags &= ~O_NOFOLLOW;
    }
    int next = again([&] { return ::openat(fd(folder.handle), name.c_str(), flags); });
    if (next < 0)
      return errno == ELOOP ? IoStatus::failure(StateFolder::kNotOwnAlone) : IoStatus::lastFailure();
    closeFolder(folder);
    folder.handle = next;
    folder.path += (folder.path.back() == '/' ? "" : "/") + name;
    struct stat status;
    if (again([&] { return ::fstat(next, &status); }) != 0) return IoStatus::lastFailure();
    if (!folderIsSafe(status, last)) return IoStatus::failure(StateFolder::kNotOwnAlone);
    return {};
  }

  IoStatus makeFolder(const Folder& folder, const std::string& name) override {
    if (again([&] { return ::mkdirat(fd(folder.handle), name.c_str(), 0700); }) != 0)
      return IoStatus::lastFailure();
    return {};
  }

  IoStatus syncFolder(const Folder& folder) override {
    return again([&] { return ::fsync(fd(folder.handle)); }) == 0 ? IoStatus()
                                                                  : IoStatus::lastFailure();
  }

  void closeFolder(Folder& folder) override {
    if (folder.handle >= 0) ::close(fd(folder.handle));
    folder.handle = kNone;
  }

  IoStatus names(const Folder& folder, std::vector<std::string>& names) override {
    int listed = again([&] { return ::fcntl(fd(folder.handle), F_DUPFD_CLOEXEC, 0); });
    DIR* listing = listed < 0 ? nullptr : ::fdopendir(listed);
    if (listing == nullptr) {
      IoStatus failure = IoStatus::lastFailure();
      if (listed >= 0) ::close(listed);
      return failure;
    }
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(listing);
      if (entry == nullptr) break;
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    IoStatus status = errno == 0 ? IoStatus() : IoStatus::lastFailure();
    ::closedir(listing);
    return status;
  }

  Kind kindOf(const Folder& folder, const std::string& name) override {
    struct stat status;
    if (::fstatat(fd(folder.handle), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
      return Kind::Gone;
    return isOwnFile(status) ? Kind::Own : Kind::NotOwn;
  }

  IoStatus openHeld(const Folder& folder, const std::string& name, Open how,
                    Handle& file) override {
    const int access = how == Open::Existing  ? O_RDONLY
                       : how == Open::Anew    ? O_RDWR | O_CREAT | O_TRUNC
                                              : O_RDWR | O_CREAT | O_EXCL;
    int opened = again([&] {
      return ::openat(fd(folder.handle), name.c_str(), access | O_NOFOLLOW | O_CLOEXEC, 0600);
    });
    if (opened < 0)
      return errno == ELOOP ? IoStatus::failure(StateFolder::kNotOwnAlone) : IoStatus::lastFailure();
    if (again([&] { return ::flock(opened, LOCK_EX | LOCK_NB); }) != 0) {
      IoStatus failure = errno == EWOULDBLOCK ? IoStatus::failure(StateFolder::kHeldElsewhere)
                                              : IoStatus::lastFailure();
      ::close(opened);
      return failure;
    }
    file = opened;
    return {};
  }

  IoStatus lookAt(Handle file, Kind& kind) override {
    struct stat status;
    if (again([&] { return ::fstat(fd(file), &status); }) != 0) return IoStatus::lastFailure();
    kind = status.st_nlink == 0 ? Kind::Gone : isOwnFile(status) ? Kind::Own : Kind::NotOwn;
    return {};
  }

  IoStatus read(Handle file, std::uint8_t* into, std::size_t size, std::size_t& got) override {
    ssize_t read = again([&] { return ::read(fd(file), into, size); });
    if (read < 0) return IoStatus::lastFailure();
    got = static_cast<std::size_t>(read);
    return {};
  }

  IoStatus write(Handle file, std::span<const std::uint8_t> bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t put = again([&] { return ::write(fd(file), bytes.data() + done, bytes.size() - done); });
      if (put < 0) return IoStatus::lastFailure();
      if (put == 0) return IoStatus::failure(ENOSPC);
      done += static_cast<std::size_t>(put);
    }
    return {};
  }

  IoStatus syncFile(Handle file) override {
    return again([&] { return ::fsync(fd(file)); }) == 0 ? IoStatus() : IoStatus::lastFailure();
  }

  void closeFile(Handle file) override { ::close(fd(file)); }

  IoStatus link(const Folder& folder, const std::string& from, const std::string& to) override {
    if (::linkat(fd(folder.handle), from.c_str(), fd(folder.handle), to.c_str(), 0) == 0) return {};
    return IoStatus::failure(noHardLinks(errno) ? kCannotName : errno);
  }

  // The folder is synced after, as for any name made in it.
  IoStatus renameWithoutReplacing(const Folder& folder, const std::string& from,
                                  const std::string& to, bool) override {
    if (::renameat2(fd(folder.handle), from.c_str(), fd(folder.handle), to.c_str(),
                    RENAME_NOREPLACE) == 0)
      return {};
    return IoStatus::failure(noSafeRename(errno) ? kCannotName : errno);
  }

  IoStatus remove(const Folder& folder, const std::string& name) override {
    return again([&] { return ::unlinkat(fd(folder.handle), name.c_str(), 0); }) == 0
               ? IoStatus()
               : IoStatus::lastFailure();
  }
};

}  // namespace

FolderCalls& platformFolderCalls() {
  static PosixFolderCalls calls;
  return calls;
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
