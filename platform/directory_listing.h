#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

/// What an entry is; a link is what it points to.
enum class EntryKind { File, Directory, Fifo, Device, Socket, Other };

/// One entry of a directory as a file dialog shows it.
struct DirectoryEntry {
  std::string name;  ///< raw bytes, ".." for the parent
  bool isDirectory = false;  ///< kind is Directory
  std::uint64_t size = 0;  ///< bytes, for files
  bool examined = true;    ///< false: what it is and its size could not be told
  EntryKind kind = EntryKind::File;
  bool isLink = false;       ///< a symbolic link
  bool brokenLink = false;   ///< a link to nothing that exists
  std::string linkTarget;    ///< what a link holds, as raw bytes
  bool writable = true;      ///< the user may write it
  std::int64_t modified = 0; ///< seconds since 1970; 0 when unknown
};

/// The ".." entry that leads to the parent directory.
inline DirectoryEntry parentEntry() {
  DirectoryEntry parent;
  parent.name = "..";
  parent.isDirectory = true;
  parent.kind = EntryKind::Directory;
  return parent;
}

/// Told now and then, while a directory is read, how many entries it has
/// read so far; returns false to stop the reading.
using ReadingWatch = std::function<bool(std::size_t entriesSoFar)>;

/// The entries of `directory` in no particular order, hidden ones
/// included, "." left out, the parent ".." among them (except at the root).
/// A link counts as what it points to (a broken one as a file). No value,
/// and `error` set to the reason, when it cannot be read; no value and
/// `error` empty when `watch` stopped the reading.
std::optional<std::vector<DirectoryEntry>> listDirectory(const std::string& directory,
                                                         std::string& error,
                                                         const ReadingWatch& watch = {});

/// The directory byteturn was started in, as raw bytes; "." when it cannot
/// be told.
std::string currentDirectory();

/// True when `path` names a directory (following links).
bool isDirectory(const std::string& path);

/// True only when the system says nothing at all has the name `path` (a
/// broken link has it too); false when something does or it cannot tell.
bool nothingNamed(const std::string& path);

/// The user's home directory, as raw bytes; empty when it cannot be told.
std::string homeDirectory();
