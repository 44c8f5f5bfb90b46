#include "platform/directory_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

std::optional<std::vector<DirectoryEntry>> listDirectory(const std::string& directory,
                                                         std::string& error) {
  DIR* stream = ::opendir(directory.c_str());
  if (stream == nullptr) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  std::vector<DirectoryEntry> entries;
  while (dirent* item = ::readdir(stream)) {
    std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    DirectoryEntry entry{name, false, 0};
    struct stat status;
    if (::fstatat(::dirfd(stream), item->d_name, &status, 0) == 0) {
      entry.isDirectory = S_ISDIR(status.st_mode);
      entry.size = static_cast<std::uint64_t>(status.st_size);
    } else {
      entry.isDirectory = item->d_type == DT_DIR;  // a dangling link shows as a file
    }
    entries.push_back(std::move(entry));
  }
  ::closedir(stream);

  std::sort(entries.begin(), entries.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
    if (a.isDirectory != b.isDirectory) return a.isDirectory;
    return a.name < b.name;
  });
  if (directory != "/") entries.insert(entries.begin(), DirectoryEntry{"..", true, 0});
  return entries;
}

std::string currentDirectory() {
  std::vector<char> buffer(4096);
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
