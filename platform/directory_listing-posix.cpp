/*
 * Reads a directory into entries for a file dialog and answers small questions about paths. Each
 * name is looked at twice, first as itself and then through any link, and the two results together
 * settle kind, size and broken links. Failures on one entry are noted in that entry and do not end
 * the listing.
 */
#include "platform/directory_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pwd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

EntryKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::File;
  if (S_ISDIR(mode)) return EntryKind::Directory;
  if (S_ISFIFO(mode)) return EntryKind::Fifo;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return EntryKind::Device;
  if (S_ISSOCK(mode)) return EntryKind::Socket;
  return EntryKind::Other;
}

std::string linkTargetOf(int directory, const char* name) {
  std::vector<char> buffer(256);
  for (;;) {
    ssize_t length = ::readlinkat(directory, name, buffer.data(), buffer.size());
    if (length < 0) return {};
    // A result that fills the buffer may be cut short, so only a shorter one is taken: a 256-byte
    // target is read again into 512.
    if (static_cast<std::size_t>(length) < buffer.size())
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

std::optional<std::vector<DirectoryEntry>> listDirectory(const std::string& directory,
                                                         std::string& error,
                                                         const ReadingWatch& watch) {
  // Often enough for a watch to answer a key within a blink.
  constexpr std::size_t kWatchEvery = 256;
  DIR* stream = ::opendir(directory.c_str());
  if (stream == nullptr) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  std::vector<DirectoryEntry> entries;
  if (directory != "/") entries.push_back(parentEntry());
  for (std::size_t read = 0;; ++read) {
    // Asked before items 0, 256, 512 and so on, with "." and ".." counted. The error is emptied on
    // a stop, which tells it from a failure.
    if (watch && read % kWatchEvery == 0 && !watch(read)) {
      ::closedir(stream);
      error.clear();
      return std::nullopt;
    }
    dirent* item = ::readdir(stream);
    if (item == nullptr) break;
    std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    DirectoryEntry entry;
    entry.name = name;
    int at = ::dirfd(stream);
    struct stat status;
    // The name itself comes first, because the look below follows links and would hide that this
    // is one.
    if (::fstatat(at, item->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) {
      entry.isLink = true;
      entry.linkTarget = linkTargetOf(at, item->d_name);
    }
    if (::fstatat(at, item->d_name, &status, 0) == 0) {
      entry.kind = kindOf(status.st_mode);
      entry.size = static_cast<std::uint64_t>(status.st_size);
      entry.modified = static_cast<std::int64_t>(status.st_mtime);
    } else if (entry.isLink) {
      entry.brokenLink = true;
    } else {
      // Neither a target nor a link was found; the directory's own record may still tell that it
      // is a directory.
      entry.examined = false;
      if (item->d_type == DT_DIR) entry.kind = EntryKind::Directory;
    }
    entry.isDirectory = entry.kind == EntryKind::Directory;
    // Checked with the effective user's rights; directories and broken links count as writable
    // unasked.
    entry.writable = entry.isDirectory || entry.brokenLink ||
                     ::faccessat(at, item->d_name, W_OK, AT_EACCESS) == 0;
    entries.push_back(std::move(entry));
  }
  ::closedir(stream);
  return entries;
}

std::string currentDirectory() {
  std::vector<char> buffer(4096);
  // ERANGE means only that the buffer is too small, so it doubles.
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return ".";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

bool isDirectory(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool nothingNamed(const std::string& path) {
  struct stat status;
  // Other errors, such as a refused permission, leave open whether the name exists, so they give
  // false.
  return ::lstat(path.c_str(), &status) != 0 &&
         (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG);
}

std::string homeDirectory() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  // The user database is asked only when HOME is unset or empty.
  if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr)
    return user->pw_dir;
  return {};
}
