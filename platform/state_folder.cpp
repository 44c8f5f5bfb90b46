#include "platform/state_folder.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <span>
#include <string>

#include "platform/state_folder_calls.h"
#include "platform/state_records.h"

namespace {

using namespace state_records;
using Folder = FolderCalls::Folder;
using Handle = FolderCalls::Handle;
using Kind = FolderCalls::Kind;
using Open = FolderCalls::Open;

/// A folder of the walk, closed at the end of the scope.
class OpenFolder {
 public:
  explicit OpenFolder(FolderCalls& calls) : calls_(calls) {}
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder() { calls_.closeFolder(folder); }
  Folder folder;

 private:
  FolderCalls& calls_;
};

/// The records this process holds, each by the open file that holds it.
/// Those still held at the end go with the process.
class Held {
 public:
  explicit Held(FolderCalls& calls) : calls_(calls) {}

  void hold(const std::string& name, Handle file,
            StateFolder::Lasting lasting = StateFolder::Lasting::PowerCut) {
    release(name);
    held_[name] = {file, lasting};
  }

  void release(const std::string& name) {
    auto found = held_.find(name);
    if (found == held_.end()) return;
    calls_.closeFile(found->second.file);
    held_.erase(found);
  }

  /// What the record `name` must outlast; a power cut for one not held here.
  StateFolder::Lasting lasting(const std::string& name) const {
    auto found = held_.find(name);
    return found == held_.end() ? StateFolder::Lasting::PowerCut : found->second.lasting;
  }

 private:
  struct Entry {
    Handle file;
    StateFolder::Lasting lasting;
  };
  FolderCalls& calls_;
  std::map<std::string, Entry> held_;
};

class RecordFolder : public StateFolder {
 public:
  explicit RecordFolder(FolderCalls& calls) : calls_(calls), held_(calls) {}

  IoStatus create(const std::string& stem, const Pieces& pieces, Lasting lasting,
                  std::string& name) override {
    if (!isStem(stem)) return IoStatus::failure(EINVAL);
    OpenFolder opened(calls_);
    if (IoStatus found = openFolder(true, opened.folder); !found) return found;
    const Folder& folder = opened.folder;
    // Written and synced under a name no other process uses, then given its
    // record name, which no other record has: a record is never half there.
    const std::string own = stem + "-" + std::to_string(calls_.processId());
    const std::string unfinished = own + std::string(kUnfinishedEnd);
    Handle file = FolderCalls::kNone;
    if (IoStatus made = calls_.openHeld(folder, unfinished, Open::Anew, file); !made) return made;
    const bool onDisk = lasting == Lasting::PowerCut;
    IoStatus status = writePieces(file, pieces, onDisk);
    // A hard link where the file system has them; else a rename that never
    // replaces another record; else the record made anew under its name,
    // which no other has, and written there.
    enum class Naming { Link, Rename, Exclusive } naming = Naming::Link;
    bool unfinishedLeft = true;
    std::string chosen;
    for (unsigned attempt = 0; status && chosen.empty();) {
      const std::string candidate = candidateName(own, attempt);
      IoStatus named;
      if (naming == Naming::Link) {
        named = calls_.link(folder, unfinished, candidate);
        if (named.error() == FolderCalls::kCannotName) {
          naming = Naming::Rename;
          continue;
        }
      } else if (naming == Naming::Rename) {
        named = calls_.renameWithoutReplacing(folder, unfinished, candidate, onDisk);
        if (named.error() == FolderCalls::kCannotName) {
          naming = Naming::Exclusive;
          continue;
        }
        if (named) unfinishedLeft = false;
      } else {
        Handle record = FolderCalls::kNone;
        named = calls_.openHeld(folder, candidate, Open::Exclusive, record);
        if (named) {
          status = writePieces(record, pieces, onDisk);
          calls_.closeFile(file);
          file = record;
        }
      }
      if (named)
        chosen = candidate;
      else if (named.error() == EEXIST)
        ++attempt;
      else if (named.error() != EINTR)
        status = named;
    }
    if (unfinishedLeft) calls_.remove(folder, unfinished);
    if (status && onDisk) status = calls_.syncFolder(folder);
    if (!status) {
      if (!chosen.empty()) calls_.remove(folder, chosen);
      calls_.closeFile(file);
      return status;
    }
    held_.hold(chosen, file, lasting);
    name = chosen;
    return {};
  }

  IoStatus list(std::vector<std::string>& names) override {
    names.clear();
    passedOver_ = 0;
    OpenFolder opened(calls_);
    if (IoStatus found = openFolder(false, opened.folder); !found)
      return found.error() == ENOENT || found.error() == ENOTDIR ? IoStatus() : found;
    const Folder& folder = opened.folder;
    std::vector<std::string> entries, unfinished;
    IoStatus status = calls_.names(folder, entries);
    for (const std::string& entry : entries) {
      if (!isRecord(entry) && !isUnfinished(entry)) continue;
      const Kind kind = calls_.kindOf(folder, entry);
      if (kind != Kind::Own) {
        if (kind == Kind::NotOwn && isRecord(entry)) ++passedOver_;
        continue;
      }
      if (isRecord(entry)) names.push_back(entry);
      if (isUnfinished(entry)) unfinished.push_back(entry);
    }
    // A record never given its name was cut short before its file was
    // touched. Only one this program made goes: the user's own, unheld, and
    // beginning as every record does.
    for (const std::string& left : unfinished) {
      Handle file = FolderCalls::kNone;
      if (!calls_.openHeld(folder, left, Open::Existing, file)) continue;
      Kind kind = Kind::NotOwn;
      if (calls_.lookAt(file, kind) && kind == Kind::Own && beginsWithMark(file))
        calls_.remove(folder, left);
      calls_.closeFile(file);
    }
    return status;
  }

  std::size_t passedOver() const override { return passedOver_; }

  IoStatus take(const std::string& name, std::vector<std::uint8_t>& content) override {
    OpenFolder opened(calls_);
    if (IoStatus found = openFolder(false, opened.folder); !found) return found;
    Handle file = FolderCalls::kNone;
    IoStatus failure = calls_.openHeld(opened.folder, name, Open::Existing, file);
    if (!failure) return failure;
    // Removed by its holder between the open and the hold, or swapped for
    // what is not the user's own since it was listed.
    Kind kind = Kind::NotOwn;
    failure = calls_.lookAt(file, kind);
    if (failure && kind == Kind::Gone) failure = IoStatus::failure(ENOENT);
    else if (failure && kind != Kind::Own) failure = IoStatus::failure(kNotOwnAlone);
    content.clear();
    while (failure.ok()) {
      std::uint8_t chunk[65536];
      std::size_t got = 0;
      failure = calls_.read(file, chunk, sizeof chunk, got);
      if (got == 0) break;
      content.insert(content.end(), chunk, chunk + got);
    }
    if (!failure.ok()) {
      calls_.closeFile(file);
      return failure;
    }
    held_.hold(name, file);
    return {};
  }

  IoStatus remove(const std::string& name) override {
    OpenFolder opened(calls_);
    IoStatus status = openFolder(false, opened.folder);
    if (status) status = calls_.remove(opened.folder, name);
    if (status && held_.lasting(name) == Lasting::PowerCut) status = calls_.syncFolder(opened.folder);
    release(name);
    return status;
  }

  void release(const std::string& name) override { held_.release(name); }

  std::string pathOf(const std::string& name) override {
    return folderPath() + calls_.separator() + name;
  }

 private:
  /// The first of the platform's places that leads from the root, so a run
  /// started anywhere finds the records of the one before; empty where none
  /// does.
  std::string folderPath() {
    std::string base, below;
    for (unsigned at = 0; calls_.place(at, base, below); ++at)
      if (calls_.fromRoot(base)) return base + calls_.separator() + below;
    return {};
  }

  /// Opens the state folder into `folder`, walking down from the root one
  /// folder at a time, each checked by the platform as it is entered. With
  /// `make`, missing folders are made, each on the disk in its parent.
  /// ENOENT where there is no folder (and none is made).
  IoStatus openFolder(bool make, Folder& folder) {
    const std::string path = folderPath();
    if (path.empty()) return IoStatus::failure(ENOENT);
    std::string::size_type at = calls_.rootLength(path);
    if (IoStatus root = calls_.openRoot(path.substr(0, at), folder); !root) return root;
    while (at < path.size()) {
      std::string::size_type end = path.find(calls_.separator(), at);
      if (end == std::string::npos) end = path.size();
      const std::string name = path.substr(at, end - at);
      at = end + 1;
      if (name.empty() || name == ".") continue;
      const bool last = at >= path.size();
      IoStatus entered = calls_.enter(folder, name, last);
      if (entered.error() == ENOENT && make) {
        // Made, and on the disk in its parent before anything goes in it.
        IoStatus made = calls_.makeFolder(folder, name);
        if (!made && made.error() != EEXIST) return made;
        if (IoStatus synced = calls_.syncFolder(folder); !synced) return synced;
        entered = calls_.enter(folder, name, last);
      }
      if (!entered) return entered;
    }
    return {};
  }

  IoStatus writePieces(Handle file, const Pieces& pieces, bool onDisk) {
    IoStatus status;
    for (std::span<const std::uint8_t> piece : pieces)
      if (status) status = calls_.write(file, piece);
    if (status && onDisk) status = calls_.syncFile(file);
    return status;
  }

  /// True when the first bytes of the open `file`, read from its start, are
  /// a record's mark.
  bool beginsWithMark(Handle file) {
    std::uint8_t mark[sizeof kRecordMark];
    std::size_t have = 0;
    while (have < sizeof mark) {
      std::size_t got = 0;
      if (!calls_.read(file, mark + have, sizeof mark - have, got) || got == 0) return false;
      have += got;
    }
    return std::memcmp(mark, kRecordMark, sizeof mark) == 0;
  }

  FolderCalls& calls_;
  Held held_;
  std::size_t passedOver_ = 0;
};

}  // namespace

StateFolder& platformStateFolder() {
  static RecordFolder folder(platformFolderCalls());
  return folder;
}
