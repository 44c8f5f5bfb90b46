#include "platform/state_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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

IoStatus syncFolder(const std::string& path) {
  int fd = again([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return IoStatus::lastFailure();
  IoStatus status = again([&] { return ::fsync(fd); }) == 0 ? IoStatus() : IoStatus::lastFailure();
  ::close(fd);
  return status;
}

/// Makes `path` and every folder above it that is missing, each private to
/// the user, each on the disk in its parent.
IoStatus makeFolders(const std::string& path) {
  struct stat status;
  if (again([&] { return ::stat(path.c_str(), &status); }) == 0)
    return S_ISDIR(status.st_mode) ? IoStatus() : IoStatus::failure(ENOTDIR);
  if (errno != ENOENT) return IoStatus::lastFailure();
  std::string::size_type slash = path.find_last_of('/');
  std::string parent = slash == 0 ? "/" : path.substr(0, slash);
  if (IoStatus made = makeFolders(parent); !made) return made;
  if (again([&] { return ::mkdir(path.c_str(), 0700); }) != 0 && errno != EEXIST)
    return IoStatus::lastFailure();
  return syncFolder(parent);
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

/// Opens `path` and holds it against every other process; -1 with `failure`
/// set otherwise (kHeldElsewhere when another holds it).
int openHeld(const std::string& path, int access, IoStatus& failure) {
  int fd = again([&] { return ::open(path.c_str(), access | O_NOFOLLOW | O_CLOEXEC, 0600); });
  if (fd < 0) {
    failure = IoStatus::lastFailure();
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

class PosixStateFolder : public StateFolder {
 public:
  IoStatus create(const std::string& stem, const Pieces& pieces, Lasting lasting,
                  std::string& name) override {
    const std::string folder = folderPath();
    if (folder.empty()) return IoStatus::failure(ENOENT);
    if (IoStatus made = makeFolders(folder); !made) return made;
    // Written and synced under a name no other process uses, then given its
    // record name, which no other record has: a record is never half there.
    const std::string own = stem + "-" + std::to_string(::getpid());
    const std::string unfinished = folder + "/" + own + kUnfinishedEnd;
    IoStatus failure;
    int fd = openHeld(unfinished, O_RDWR | O_CREAT | O_TRUNC, failure);
    if (fd < 0) return failure;
    const bool onDisk = lasting == Lasting::PowerCut;
    IoStatus status;
    for (std::span<const std::uint8_t> piece : pieces)
      if (status) status = writeWhole(fd, piece);
    if (status && onDisk && again([&] { return ::fsync(fd); }) != 0)
      status = IoStatus::lastFailure();
    std::string chosen;
    for (unsigned attempt = 0; status && chosen.empty(); ++attempt) {
      std::string candidate = candidateName(own, attempt);
      if (::link(unfinished.c_str(), (folder + "/" + candidate).c_str()) == 0)
        chosen = candidate;
      else if (errno != EEXIST && errno != EINTR)
        status = IoStatus::lastFailure();
    }
    ::unlink(unfinished.c_str());
    if (status && onDisk) status = syncFolder(folder);
    if (!status) {
      if (!chosen.empty()) ::unlink((folder + "/" + chosen).c_str());
      ::close(fd);
      return status;
    }
    held_.hold(chosen, fd, lasting);
    name = chosen;
    return {};
  }

  IoStatus list(std::vector<std::string>& names) override {
    names.clear();
    const std::string folder = folderPath();
    if (folder.empty()) return {};
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr)
      return errno == ENOENT || errno == ENOTDIR ? IoStatus() : IoStatus::lastFailure();
    std::vector<std::string> unfinished;
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(listing);
      if (entry == nullptr) break;
      std::string entryName = entry->d_name;
      if (isRecord(entryName)) names.push_back(entryName);
      if (isUnfinished(entryName)) unfinished.push_back(entryName);
    }
    IoStatus status = errno == 0 ? IoStatus() : IoStatus::lastFailure();
    ::closedir(listing);
    // A record never given its name was cut short before its file was touched.
    for (const std::string& left : unfinished) {
      IoStatus failure;
      int fd = openHeld(folder + "/" + left, O_RDONLY, failure);
      if (fd < 0) continue;
      ::unlink((folder + "/" + left).c_str());
      ::close(fd);
    }
    return status;
  }

  IoStatus take(const std::string& name, std::vector<std::uint8_t>& content) override {
    const std::string path = pathOf(name);
    IoStatus failure;
    int fd = openHeld(path, O_RDONLY, failure);
    if (fd < 0) return failure;
    // Removed by its holder between the open and the hold.
    struct stat status;
    if (again([&] { return ::fstat(fd, &status); }) != 0) failure = IoStatus::lastFailure();
    else if (status.st_nlink == 0) failure = IoStatus::failure(ENOENT);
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
    IoStatus status;
    if (again([&] { return ::unlink(pathOf(name).c_str()); }) != 0) status = IoStatus::lastFailure();
    if (status && held_.lasting(name) == Lasting::PowerCut) status = syncFolder(folderPath());
    release(name);
    return status;
  }

  void release(const std::string& name) override { held_.release(name); }

  std::string pathOf(const std::string& name) override { return folderPath() + "/" + name; }

 private:
  static void closeHeld(int fd) { ::close(fd); }
  Held<int, closeHeld> held_;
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
