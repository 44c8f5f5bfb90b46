#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/io_status.h"

/// The user's private folder where byteturn keeps the records it needs across
/// runs: $XDG_STATE_HOME/byteturn (~/.local/state/byteturn by default), or
/// %LOCALAPPDATA%\byteturn; only a place that leads from the root, which a
/// run started in any folder finds again. A record is held by the process that wrote or
/// took it until that process removes it, lets it go or ends, so two runs
/// never work on the same record, and a record whose writer was killed is
/// free for the next run. Calls cut short by a signal are made again inside.
///
/// Only a folder that is this user's alone is used: on Linux it and every
/// folder above it must belong to the user (or, above it, to root), and none
/// may be writable by others unless, like /tmp, only an entry's owner can
/// remove or rename it there; the folder itself and its records are never
/// reached through a symbolic link, and a record must be the user's own
/// plain file. Anything else is passed over, never read, written or removed.
class StateFolder {
 public:
  /// What `take` says of a record another running process holds.
  static constexpr int kHeldElsewhere = EBUSY;
  /// What `list`, `create` and `take` say where the folder, a folder above
  /// it or the record is not this user's alone (see below).
  static constexpr int kNotOwnAlone = IoStatus::kNotOwnAlone;

  /// Every record begins with these bytes: a file in the folder that does
  /// not is none of this program's, whatever its name.
  static constexpr std::uint8_t kRecordMark[8] = {'B', 'T', 'R', 'E', 'P', 'A', 'I', 'R'};

  /// The bytes of a record, in the pieces it is written from, in order.
  using Pieces = std::vector<std::span<const std::uint8_t>>;

  /// What a record must outlast. A record of a file that is itself gone at a
  /// power cut (one kept in memory only) need only outlast its writer, so it
  /// is not waited for on the disk.
  enum class Lasting { PowerCut, Writer };

  virtual ~StateFolder() = default;

  /// Writes `pieces` as a new record whose name begins with `stem` (the
  /// file's two numbers in hex, joined by a dash: EINVAL otherwise), and
  /// holds it. The record appears whole or not at all: it is under its name before
  /// this returns done, and on the disk too where it must outlast a power
  /// cut; where the folder's file system has no hard links, it is named by a
  /// rename that never replaces, or else made under its name exclusively and
  /// written there. The folder is made (private to the user), with those
  /// above it, when it does not exist.
  /// `name` tells the record.
  virtual IoStatus create(const std::string& stem, const Pieces& pieces, Lasting lasting,
                          std::string& name) = 0;

  /// The names of the records in the folder; none when there is no folder.
  /// Clears away what a run killed while writing a record left behind. A
  /// file named otherwise than this program names them is another
  /// program's: it is neither listed nor cleared away, whatever it holds.
  virtual IoStatus list(std::vector<std::string>& names) = 0;

  /// How many entries with a record's name the last `list` passed over,
  /// because they are not the user's own records.
  virtual std::size_t passedOver() const { return 0; }

  /// Holds the record `name` and reads it into `content`. Fails with
  /// kHeldElsewhere while another process holds it, and with ENOENT when it
  /// is gone.
  virtual IoStatus take(const std::string& name, std::vector<std::uint8_t>& content) = 0;

  /// Removes a record this process holds and lets it go; on the disk, unless
  /// this process created it to outlast only its writer.
  virtual IoStatus remove(const std::string& name) = 0;

  /// Lets go of a record this process holds, leaving it in the folder.
  virtual void release(const std::string& name) = 0;

  /// Where the record `name` is, for a report: a path as byteturn carries
  /// one (on Windows its exact name, see wide_path.h).
  virtual std::string pathOf(const std::string& name) = 0;
};

/// This platform's state folder.
StateFolder& platformStateFolder();

/// `path` as a path from the root, so a later run started elsewhere finds the
/// same file; as it is where it cannot be made one.
std::string absolutePathOf(const std::string& path);
