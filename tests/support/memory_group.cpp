/*
 * Makes a temporary control group below the one the test runs in and writes the memory limit into
 * its control files. The constructor finds the mount and the process's own group in /proc, tries
 * version 2, then version 1, and collects the reasons for failure in whyNot_. directory_ is set
 * once the limits are in place, and it decides both whether the object counts as made and whether
 * the destructor has a group to remove.
 */
#include "tests/support/memory_group.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace {

// Gives an empty string when the file cannot be read, which callers see as no entries.
std::string firstLineOf(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

bool writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  // The stream buffers the text, so a refusal by the kernel shows up only once it is flushed.
  out.flush();
  return static_cast<bool>(out);
}

bool exists(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0;
}

/// The group path of this process in the hierarchy: "0::" for version 2,
/// the memory controller's line for version 1.
std::string ownGroup(bool unified) {
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  while (std::getline(in, line)) {
    std::size_t first = line.find(':');
    std::size_t second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    // For "5:cpu,memory:/jobs" this is "cpu,memory", and the path returned below is "/jobs". The
    // commas put around the list make the search match whole names only.
    std::string controllers = line.substr(first + 1, second - first - 1);
    bool wanted = unified ? line.compare(0, 3, "0::") == 0
                          : ("," + controllers + ",").find(",memory,") != std::string::npos;
    if (wanted) return line.substr(second + 1);
  }
  return "";
}

/// Where the hierarchy is mounted, from /proc/self/mountinfo.
std::string mountOf(bool unified) {
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, numbers, root, point, field;
    fields >> id >> parent >> numbers >> root >> point;
    // The number of optional fields varies from mount to mount; a lone "-" ends them, and the file
    // system type follows.
    while (fields >> field && field != "-") {}
    std::string type, source, options;
    fields >> type >> source >> options;
    // Version 1 names its controllers in the last field. A mount that shows just a subtree gives
    // an empty string, because the group path is counted from the root of the hierarchy.
    if (unified ? type == "cgroup2"
                : type == "cgroup" && ("," + options + ",").find(",memory,") != std::string::npos)
      return root == "/" ? point : "";
  }
  return "";
}

std::string uniqueName() {
  // The process id keeps test processes running side by side apart; the random part does so for
  // groups within one process.
  std::random_device random;
  return "byteturn-test-" + std::to_string(::getpid()) + "-" + std::to_string(random() % 100000);
}

}  // namespace

MemoryLimitedGroup::MemoryLimitedGroup(std::uint64_t limit) {
  if (::geteuid() != 0) {
    whyNot_ = "a memory-limited control group needs root";
    return;
  }
  std::string unifiedMount = mountOf(true);
  if (!unifiedMount.empty()) {
    std::string parent = unifiedMount + ownGroup(true);
    // This file lists the controllers that child groups get, separated by spaces. The added spaces
    // let the first and last names match as whole words too.
    std::string enabled = " " + firstLineOf(parent + "/cgroup.subtree_control") + " ";
    if (enabled.find(" memory ") != std::string::npos && make(parent, limit, true)) return;
    whyNot_ = "version 2: the memory controller is not enabled below " + parent + "; ";
  } else {
    whyNot_ = "no version 2 hierarchy; ";
  }
  std::string v1Mount = mountOf(false);
  if (v1Mount.empty()) {
    whyNot_ += "no version 1 hierarchy with the memory controller";
    return;
  }
  std::string parent = v1Mount + ownGroup(false);
  if (make(parent, limit, false)) return;
  whyNot_ += "version 1: cannot make a limited group below " + parent;
}

// Either leaves a fully limited group and sets directory_, or removes what it made and returns
// false.
bool MemoryLimitedGroup::make(const std::string& parent, std::uint64_t limit, bool unified) {
  std::string directory = parent + "/" + uniqueName();
  if (::mkdir(directory.c_str(), 0755) != 0) return false;
  bool limited;
  if (unified) {
    limited = writeText(directory + "/memory.max", std::to_string(limit));
    // No swap to fall back on, so the limit is the memory there is.
    if (limited && exists(directory + "/memory.swap.max"))
      limited = writeText(directory + "/memory.swap.max", "0");
  } else {
    limited = writeText(directory + "/memory.limit_in_bytes", std::to_string(limit));
    // The kernel refuses a memory and swap limit below the memory limit, so the memory limit has
    // to be lowered first.
    if (limited && exists(directory + "/memory.memsw.limit_in_bytes"))
      limited = writeText(directory + "/memory.memsw.limit_in_bytes", std::to_string(limit));
  }
  if (!limited) {
    ::rmdir(directory.c_str());
    return false;
  }
  directory_ = directory;
  version_ = unified ? "version 2" : "version 1";
  // Drops the reason a failed version 2 attempt left behind.
  whyNot_.clear();
  return true;
}

// Tries for about a second (50 times 20 ms), then gives up without an error.
MemoryLimitedGroup::~MemoryLimitedGroup() {
  if (directory_.empty()) return;
  // The last process may still be leaving it.
  for (int attempt = 0; attempt < 50 && ::rmdir(directory_.c_str()) != 0; ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}
