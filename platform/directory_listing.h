#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// One entry of a directory as a file dialog shows it.
struct DirectoryEntry {
  std::string name;  ///< raw bytes, ".." for the parent
  bool isDirectory = false;
  std::uint64_t size = 0;  ///< bytes, for files
};

/// The entries of `directory`, hidden ones included, "." left out: the
/// parent ".." first (except at the root), then directories, then the rest,
/// each group in byte order of the names. A link counts as what it points
/// to. No value, and `error` set to the reason, when it cannot be read.
std::optional<std::vector<DirectoryEntry>> listDirectory(const std::string& directory,
                                                         std::string& error);

/// The directory byteturn was started in, as raw bytes; "." when it cannot
/// be told.
std::string currentDirectory();

/// True when `path` names a directory (following links).
bool isDirectory(const std::string& path);
