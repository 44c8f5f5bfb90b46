#pragma once

#include <map>
#include <string>

#include "platform/state_folder.h"

// What the state folder of every platform shares: how its records are named,
// and the records this process holds until it removes or lets go of them.
namespace state_records {

/// A record's name ends so; one still being written, so.
inline constexpr const char* kRecordEnd = ".rec";
inline constexpr const char* kUnfinishedEnd = ".part";

inline bool endsWith(const std::string& text, const std::string& end) {
  return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

inline bool isRecord(const std::string& name) { return endsWith(name, kRecordEnd); }
inline bool isUnfinished(const std::string& name) { return endsWith(name, kUnfinishedEnd); }

/// The name a record of this process (`own`: the stem and the process) is
/// given at the `attempt`-th try, for when an earlier one is taken.
inline std::string candidateName(const std::string& own, unsigned attempt) {
  std::string candidate = own;
  if (attempt > 0) candidate.append(1, '-').append(std::to_string(attempt));
  return candidate + kRecordEnd;
}

/// The records this process holds, each by the open handle that holds it;
/// `close` lets a handle go. Those still held at the end go with the process.
template <typename Handle, void (*close)(Handle)>
class Held {
 public:
  void hold(const std::string& name, Handle handle,
            StateFolder::Lasting lasting = StateFolder::Lasting::PowerCut) {
    release(name);
    held_[name] = {handle, lasting};
  }

  void release(const std::string& name) {
    auto found = held_.find(name);
    if (found == held_.end()) return;
    close(found->second.handle);
    held_.erase(found);
  }

  /// What the record `name` must outlast; a power cut for one not held here.
  StateFolder::Lasting lasting(const std::string& name) const {
    auto found = held_.find(name);
    return found == held_.end() ? StateFolder::Lasting::PowerCut : found->second.lasting;
  }

 private:
  struct Entry {
    Handle handle;
    StateFolder::Lasting lasting;
  };
  std::map<std::string, Entry> held_;
};

}  // namespace state_records
