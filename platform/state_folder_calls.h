#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/io_status.h"

/// The calls the state folder makes that differ between the platforms. The
/// way records are written, named, held and cleared away is written once
/// over them (state_folder.cpp); what keeps out a folder or file another
/// user controls is each platform's own, behind `enter` and `lookAt`.
class FolderCalls {
 public:
  /// An open file or folder: a descriptor, or a handle.
  using Handle = std::intptr_t;
  static constexpr Handle kNone = -1;

  /// A folder on the way to the state folder, or the state folder itself:
  /// open where the platform opens folders, and its path.
  struct Folder {
    Handle handle = kNone;
    std::string path;
  };

  /// What `link` and `renameWithoutReplacing` say where the folder's file
  /// system cannot name a file that way: the next way is tried.
  static constexpr int kCannotName = ENOTSUP;

  /// How `openHeld` opens a file.
  enum class Open {
    Anew,       ///< made, or cut to nothing, for reading and writing
    Exclusive,  ///< made for reading and writing; EEXIST where the name is taken
    Existing,   ///< for reading
  };

  /// What a file is, by its name in the folder or by its open handle.
  enum class Kind {
    Own,     ///< a plain file that is the user's alone
    NotOwn,  ///< anything else: never read, written or removed
    Gone,    ///< removed meanwhile
  };

  virtual ~FolderCalls() = default;

  /// The `at`-th place the state folder may be, best first: `base`, which
  /// must be a path from the root to be used, and the path below it. False
  /// where there are no more.
  virtual bool place(unsigned at, std::string& base, std::string& below) = 0;
  /// True when `path` leads from the root, so every run finds the same folder.
  virtual bool fromRoot(const std::string& path) = 0;
  /// The character that joins the names of a path.
  virtual char separator() = 0;
  /// How many characters of `path` (one from the root) name its root.
  virtual std::size_t rootLength(const std::string& path) = 0;
  /// This process, as its records' names tell it.
  virtual unsigned long processId() = 0;

  /// Opens the root `root` into `folder`, which must be safe from others.
  virtual IoStatus openRoot(const std::string& root, Folder& folder) = 0;
  /// Goes down from `folder` into its folder `name`, which must be safe from
  /// others; `last` when it is the state folder itself. ENOENT where there
  /// is none.
  virtual IoStatus enter(Folder& folder, const std::string& name, bool last) = 0;
  /// Makes the folder `name` in `folder`, private to the user.
  virtual IoStatus makeFolder(const Folder& folder, const std::string& name) = 0;
  /// Makes what `folder` holds outlast a power cut.
  virtual IoStatus syncFolder(const Folder& folder) = 0;
  virtual void closeFolder(Folder& folder) = 0;
  /// The names in `folder`, all but its own and its parent's.
  virtual IoStatus names(const Folder& folder, std::vector<std::string>& names) = 0;
  /// What the entry `name` in `folder` is, never through a link.
  virtual Kind kindOf(const Folder& folder, const std::string& name) = 0;

  /// Opens `name` in `folder`, never through a link, and holds it against
  /// every other process: StateFolder::kHeldElsewhere while another holds it.
  virtual IoStatus openHeld(const Folder& folder, const std::string& name, Open how,
                            Handle& file) = 0;
  /// What the open `file` is.
  virtual IoStatus lookAt(Handle file, Kind& kind) = 0;
  /// Reads the next bytes of `file`: `got` is 0 at its end.
  virtual IoStatus read(Handle file, std::uint8_t* into, std::size_t size, std::size_t& got) = 0;
  /// Writes all of `bytes` at the end of what `file` was written so far.
  virtual IoStatus write(Handle file, std::span<const std::uint8_t> bytes) = 0;
  /// Makes the bytes of `file` outlast a power cut.
  virtual IoStatus syncFile(Handle file) = 0;
  virtual void closeFile(Handle file) = 0;

  /// Gives the file `from` in `folder` the name `to` as well, never
  /// replacing another: EEXIST where `to` is taken, EINTR to try again.
  virtual IoStatus link(const Folder& folder, const std::string& from, const std::string& to) = 0;
  /// Renames `from` in `folder` to `to`, never replacing another; on the
  /// disk before it returns where `onDisk` and the platform can.
  virtual IoStatus renameWithoutReplacing(const Folder& folder, const std::string& from,
                                          const std::string& to, bool onDisk) = 0;
  /// Removes `name` from `folder` (a held file goes once its holder lets go).
  virtual IoStatus remove(const Folder& folder, const std::string& name) = 0;
};

/// This platform's calls.
FolderCalls& platformFolderCalls();
