#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/state_folder.h"

/// A state folder in memory: every record it holds is on the disk as soon
/// as it is created, and gone as soon as it is removed, as the platform's
/// promises. A test can refuse either, mark records as held by another
/// process, and run a hook before each change (a power cut may strike there).
/// What each record was asked to outlast is kept beside it, removed or not.
class MemoryStateFolder : public StateFolder {
 public:
  std::map<std::string, std::vector<std::uint8_t>> records;
  std::map<std::string, Lasting> lasting;
  std::set<std::string> heldElsewhere;
  IoStatus createFailure;
  IoStatus removeFailure;
  std::function<void()> beforeChange;

  IoStatus create(const std::string& stem, const Pieces& pieces, Lasting lasts,
                  std::string& name) override {
    if (beforeChange) beforeChange();
    if (!createFailure) return createFailure;
    name = stem + "-" + std::to_string(++created_) + ".rec";
    std::vector<std::uint8_t>& content = records[name];
    for (std::span<const std::uint8_t> piece : pieces)
      content.insert(content.end(), piece.begin(), piece.end());
    lasting[name] = lasts;
    return {};
  }
  IoStatus list(std::vector<std::string>& names) override {
    names.clear();
    for (const auto& [name, content] : records) names.push_back(name);
    return {};
  }
  IoStatus take(const std::string& name, std::vector<std::uint8_t>& content) override {
    if (heldElsewhere.count(name) != 0) return IoStatus::failure(kHeldElsewhere);
    auto found = records.find(name);
    if (found == records.end()) return IoStatus::failure(ENOENT);
    content = found->second;
    return {};
  }
  IoStatus remove(const std::string& name) override {
    if (beforeChange) beforeChange();
    if (!removeFailure) return removeFailure;
    records.erase(name);
    return {};
  }
  void release(const std::string&) override {}
  std::string pathOf(const std::string& name) override { return "/state/byteturn/" + name; }

 private:
  int created_ = 0;
};
