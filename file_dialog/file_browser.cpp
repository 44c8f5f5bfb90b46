#include "file_dialog/file_browser.h"

#include <algorithm>

#include "file_dialog/file_choice.h"
#include "file_dialog/wildcard.h"

namespace {

/// `path` (absolute) with "." and ".." steps and doubled slashes taken out.
std::string normalized(std::string_view path) {
  std::vector<std::string_view> steps;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view step = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (step.empty() || step == ".") continue;
    if (step == "..") {
      if (!steps.empty()) steps.pop_back();
      continue;
    }
    steps.push_back(step);
  }
  std::string result;
  for (std::string_view step : steps) (result += '/') += step;
  return result.empty() ? "/" : result;
}

std::string_view lastStep(std::string_view path) { return path.substr(path.rfind('/') + 1); }

/// `typed` with a leading "~" or "~/" standing for the home directory.
std::string withHomeExpanded(std::string typed) {
  if (typed != "~" && !typed.starts_with("~/")) return typed;
  std::string home = homeDirectory();
  if (home.empty()) return typed;
  return home + typed.substr(1);
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithIgnoringCase(std::string_view name, std::string_view prefix) {
  if (name.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (asciiLower(name[i]) != asciiLower(prefix[i])) return false;
  return true;
}

}  // namespace

FileBrowser::FileBrowser(std::string directory, FileDialogRequest request)
    : directory_(normalized(directory)),
      request_(std::move(request)),
      filter_(request_.filterPattern),
      nameBox_(request_.initialName) {
  if (!open(directory_, filter_)) {
    // Still offer the way up out of a directory that cannot be read.
    if (directory_ != "/") all_.push_back(parentEntry());
    applyFilter();
  }
}

bool FileBrowser::open(const std::string& target, const std::string& filter) {
  std::string path = normalized(target);
  std::string error;
  auto listing = listDirectory(path, error);
  if (!listing) {
    message_ = "フォルダーを開けません: " + path + " (" + error + ")";
    return false;
  }
  std::string cameFrom = directory_;
  directory_ = path;
  all_ = std::move(*listing);
  message_.clear();
  // A name box that showed the old pattern shows the one now in force.
  if (nameBox_.text() == filter_ && filter != filter_) nameBox_ = NameBox(filter);
  filter_ = filter;
  applyFilter();
  // Going up selects the directory we came out of.
  if (normalized(cameFrom + "/..") == directory_ && cameFrom != directory_) {
    auto it = std::find_if(shown_.begin(), shown_.end(), [&](const DirectoryEntry& entry) {
      return entry.isDirectory && entry.name == lastStep(cameFrom);
    });
    if (it != shown_.end()) selected_ = static_cast<std::size_t>(it - shown_.begin());
  }
  return true;
}

void FileBrowser::applyFilter() {
  shown_.clear();
  for (const DirectoryEntry& entry : all_)
    if (entry.isDirectory || matchesWildcard(filter_, entry.name)) shown_.push_back(entry);
  selected_ = 0;
  top_ = 0;
}

void FileBrowser::moveSelection(long delta) {
  if (shown_.empty()) return;
  long last = static_cast<long>(shown_.size()) - 1;
  selected_ = static_cast<std::size_t>(std::clamp(static_cast<long>(selected_) + delta, 0L, last));
}

void FileBrowser::selectFirst() { selected_ = 0; }

void FileBrowser::selectLast() { selected_ = shown_.empty() ? 0 : shown_.size() - 1; }

void FileBrowser::select(std::size_t index) {
  selected_ = shown_.empty() ? 0 : std::min(index, shown_.size() - 1);
}

void FileBrowser::scroll(long delta, std::size_t rows) {
  if (shown_.empty() || rows == 0) return;
  long lastTop = shown_.size() > rows ? static_cast<long>(shown_.size() - rows) : 0;
  top_ = static_cast<std::size_t>(std::clamp(static_cast<long>(top_) + delta, 0L, lastTop));
  selected_ = std::clamp(selected_, top_, std::min(top_ + rows, shown_.size()) - 1);
}

std::optional<std::size_t> FileBrowser::entryStartingWith(std::string_view typed) const {
  if (typed.empty()) return std::nullopt;
  for (bool exactCase : {true, false}) {
    for (std::size_t i = 0; i < shown_.size(); ++i) {
      const std::string& name = shown_[i].name;
      if (name == "..") continue;
      if (exactCase ? name.starts_with(typed) : startsWithIgnoringCase(name, typed)) return i;
    }
  }
  return std::nullopt;
}

void FileBrowser::followNameBox() {
  std::string typed = nameBox_.text();
  if (typed.find('/') != std::string::npos || hasWildcard(typed)) return;
  if (std::optional<std::size_t> entry = entryStartingWith(typed)) selected_ = *entry;
}

std::string FileBrowser::resolve(std::string_view name) const {
  if (!name.empty() && name.front() == '/') return std::string(name);
  return directory_ + (directory_ == "/" ? "" : "/") + std::string(name);
}

FileBrowser::Outcome FileBrowser::choose(std::string_view name) {
  choice_ = choiceFromTypedName(name, directory_, request_);
  return choice_ ? Outcome::Chosen : Outcome::NoChoice;
}

FileBrowser::Outcome FileBrowser::activateSelected() {
  if (shown_.empty()) return Outcome::Stay;
  const DirectoryEntry entry = shown_[selected_];
  if (!entry.isDirectory) return choose(entry.name);
  open(resolve(entry.name), request_.filterPattern);
  return Outcome::Stay;
}

FileBrowser::Outcome FileBrowser::activateNameBox() {
  std::string typed = nameBox_.text();
  typed.erase(0, std::min(typed.find_first_not_of(" \t"), typed.size()));
  if (typed.empty()) return Outcome::Stay;
  typed = withHomeExpanded(typed);
  std::size_t slash = typed.rfind('/');
  std::string pattern = slash == std::string::npos ? typed : typed.substr(slash + 1);
  if (hasWildcard(pattern)) {
    if (slash == std::string::npos) {
      filter_ = pattern;
      applyFilter();
    } else if (!open(resolve(typed.substr(0, slash + 1)), pattern)) {
      return Outcome::Stay;
    }
    nameBox_ = NameBox(filter_);
    return Outcome::Stay;
  }
  if (isDirectory(resolve(typed))) {
    if (open(resolve(typed), request_.filterPattern)) nameBox_ = NameBox(filter_);
    return Outcome::Stay;
  }
  // The start of a name picks the entry the list followed it to.
  bool namesAnEntry = std::any_of(all_.begin(), all_.end(), [&](const DirectoryEntry& entry) {
    return entry.name == typed;
  });
  if (slash == std::string::npos && !namesAnEntry) {
    if (std::optional<std::size_t> entry = entryStartingWith(typed)) {
      selected_ = *entry;
      return activateSelected();
    }
  }
  return choose(typed);
}

std::size_t FileBrowser::keepSelectionInView(std::size_t rows) {
  if (rows == 0) return top_;
  if (selected_ < top_) top_ = selected_;
  if (selected_ >= top_ + rows) top_ = selected_ - rows + 1;
  // After the screen grows, fill it rather than leave rows empty at the end.
  if (top_ > 0 && top_ + rows > shown_.size())
    top_ = shown_.size() > rows ? shown_.size() - rows : 0;
  return top_;
}
