#pragma once

#include <cstdint>
#include <string>

/// A control group of its own for one test, whose memory is limited to
/// `limit` bytes (swap included where the system counts it), made below
/// the group the test runs in, so every limit above still holds; removed at
/// the end. Version 2 where its memory controller is enabled there, else
/// version 1. Needs root; where the machine allows neither, nothing is made
/// and `whyNot` says why.
class MemoryLimitedGroup {
 public:
  explicit MemoryLimitedGroup(std::uint64_t limit);
  ~MemoryLimitedGroup();
  MemoryLimitedGroup(const MemoryLimitedGroup&) = delete;
  MemoryLimitedGroup& operator=(const MemoryLimitedGroup&) = delete;

  explicit operator bool() const { return !directory_.empty(); }
  const std::string& whyNot() const { return whyNot_; }
  /// The file a process writes "0" to, to move itself into the group
  /// (RunOptions::joinGroup).
  std::string joinFile() const { return directory_ + "/cgroup.procs"; }
  /// "version 1" or "version 2".
  const std::string& version() const { return version_; }

 private:
  bool make(const std::string& parent, std::uint64_t limit, bool unified);

  std::string directory_;
  std::string whyNot_;
  std::string version_;
};
