#include "file_dialog/file_browser.h"

#include <algorithm>

#include "file_dialog/composition.h"
#include "file_dialog/file_choice.h"
#include "file_dialog/name_order.h"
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

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

/// A name as it is compared with typed text: decomposed and composed
/// spellings alike.
std::string comparable(std::string_view name) {
  return isAscii(name) ? std::string(name) : composedUtf8(name);
}

/// True when `name` starts with `typed`, character by character, letters in
/// either case alike as the list's order takes them.
bool startsWithIgnoringCase(std::string_view name, std::string_view typed) {
  std::size_t i = 0, j = 0;
  while (j < typed.size()) {
    if (i >= name.size()) return false;
    std::size_t inName = 0, inTyped = 0;
    if (smallLetterAt(name, i, inName) != smallLetterAt(typed, j, inTyped)) return false;
    i += inName;
    j += inTyped;
  }
  return true;
}

/// How typed text is held against a name, in the order tried: in the
/// name's own spelling, then with decomposed and composed spellings alike;
/// letters in either case both ways. The first way that finds a name is the
/// one used, so a name that starts with the very bytes typed never gives
/// way to its twin in the other spelling.
enum class Likeness { Spelling, Composed };
constexpr Likeness kLikenesses[] = {Likeness::Spelling, Likeness::Composed};

/// `text` as it is compared in the way `how`.
std::string formOf(std::string_view text, Likeness how) {
  return how == Likeness::Spelling ? std::string(text) : comparable(text);
}

/// True when `name` starts with `typed` (`wanted` its comparable form) in
/// the way `how`.
bool startsLike(std::string_view name, std::string_view typed, std::string_view wanted,
                Likeness how) {
  switch (how) {
    case Likeness::Spelling: return startsWithIgnoringCase(name, typed);
    case Likeness::Composed: return startsWithIgnoringCase(comparable(name), wanted);
  }
  return false;
}

/// Of `names`, all found for `typed`, the one whose case a completion
/// takes: the first that starts with the bytes typed, else the first.
std::size_t inTypedCase(const std::vector<std::string_view>& names, std::string_view typed) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i].starts_with(typed)) return i;
  return 0;
}

/// The longest start that `names` (all found for `typed`) share, letters in
/// either case alike, where it is longer than `typed`: spelled as the name
/// inTypedCase, in its own bytes while they all start with the text typed,
/// else in composed form. It ends where every name has a whole character,
/// as the name box shows characters, never inside one.
std::optional<std::string> longerSharedStart(const std::vector<std::string_view>& names,
                                             std::string_view typed) {
  const Likeness how =
      std::all_of(names.begin(), names.end(),
                  [&](std::string_view name) { return startsWithIgnoringCase(name, typed); })
          ? Likeness::Spelling
          : Likeness::Composed;
  std::vector<std::string> composed;
  if (how == Likeness::Composed)
    for (std::string_view name : names) composed.push_back(comparable(name));
  const std::vector<std::string_view> forms =
      how == Likeness::Composed ? std::vector<std::string_view>(composed.begin(), composed.end())
                                : names;
  const std::string typedForm = formOf(typed, how);
  const std::size_t model = inTypedCase(forms, typedForm);
  // The bytes the first `characters` characters of a form take.
  auto bytesOf = [](std::string_view form, std::size_t characters) {
    std::size_t at = 0;
    for (std::size_t length = 0; characters > 0; --characters, at += length)
      smallLetterAt(form, at, length);
    return at;
  };
  // How many characters all the names share.
  std::size_t shared = 0;
  std::vector<std::size_t> at(forms.size(), 0);
  for (bool same = true; same; ++shared) {
    char32_t letter = 0;
    std::size_t length = 0;
    for (std::size_t k = 0; k < forms.size() && same; ++k) {
      same = at[k] < forms[k].size();
      if (!same) break;
      char32_t c = smallLetterAt(forms[k], at[k], length);
      if (k == 0) letter = c;
      same = c == letter;
      at[k] += length;
    }
    if (!same) break;
  }
  // Back to where every name shows a whole character. Before ASCII, or at
  // the end, one always ends; the name box tells the rest.
  std::vector<std::optional<std::vector<std::size_t>>> stops(forms.size());
  auto endsWhole = [&](std::size_t k, std::size_t at) {
    if (at >= forms[k].size() || static_cast<unsigned char>(forms[k][at]) < 0x80) return true;
    if (!stops[k]) {
      NameBox box;
      box.set(forms[k]);
      stops[k] = box.cursorStops();
    }
    return std::binary_search(stops[k]->begin(), stops[k]->end(), at);
  };
  auto wholeInEvery = [&](std::size_t characters) {
    for (std::size_t k = 0; k < forms.size(); ++k)
      if (!endsWhole(k, bytesOf(forms[k], characters))) return false;
    return true;
  };
  while (shared > 0 && !wholeInEvery(shared)) --shared;
  std::size_t typedCharacters = 0;
  for (std::size_t j = 0, length = 0; j < typedForm.size(); j += length) {
    smallLetterAt(typedForm, j, length);
    ++typedCharacters;
  }
  if (shared <= typedCharacters) return std::nullopt;
  return std::string(forms[model].substr(0, bytesOf(forms[model], shared)));
}

/// The parent first, then directories, then the rest, each in the order
/// people expect.
bool listedBefore(const DirectoryEntry& a, const DirectoryEntry& b) {
  if ((a.name == "..") != (b.name == "..")) return a.name == "..";
  if (a.isDirectory != b.isDirectory) return a.isDirectory;
  return comesBefore(a.name, b.name);
}

}  // namespace

FileBrowser::FileBrowser(std::string directory, FileDialogRequest request, ReadingWatch watch)
    : directory_(normalized(directory)),
      request_(std::move(request)),
      watch_(std::move(watch)),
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
  auto listing = listDirectory(path, error, watch_);
  if (!listing) {
    message_ = error.empty() ? "フォルダーの読み込みを中止しました: " + path
                             : "フォルダーを開けません: " + path + " (" + error + ")";
    return false;
  }
  std::string cameFrom = directory_;
  directory_ = path;
  all_ = std::move(*listing);
  std::sort(all_.begin(), all_.end(), listedBefore);
  message_.clear();
  candidatesShown_ = false;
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
  target_.reset();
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

std::vector<std::size_t> FileBrowser::entriesStartingWith(std::string_view typed) const {
  std::vector<std::size_t> found;
  if (typed.empty()) return found;
  std::string wanted = comparable(typed);
  for (Likeness how : kLikenesses) {
    for (std::size_t i = 0; i < shown_.size(); ++i)
      if (shown_[i].name != ".." && startsLike(shown_[i].name, typed, wanted, how))
        found.push_back(i);
    if (!found.empty()) break;
  }
  // The one in the case typed first (see inTypedCase): the highlight goes to it.
  auto inCase = std::find_if(found.begin(), found.end(),
                             [&](std::size_t i) { return shown_[i].name.starts_with(typed); });
  if (inCase != found.end()) std::rotate(found.begin(), inCase, inCase + 1);
  return found;
}

std::optional<std::size_t> FileBrowser::entryNamed(std::string_view typed) const {
  // The bytes typed name one entry exactly: its twin in the other spelling
  // is another file.
  for (std::size_t i = 0; i < shown_.size(); ++i)
    if (shown_[i].name != ".." && shown_[i].name == typed) return i;
  std::string wanted = comparable(typed);
  for (std::size_t i = 0; i < shown_.size(); ++i)
    if (shown_[i].name != ".." && comparable(shown_[i].name) == wanted) return i;
  return std::nullopt;
}

std::string FileBrowser::typedText() const {
  std::string text = nameBox_.text();
  // Blanks before a name are part of it where an entry's name has them.
  return std::string(withStrayBlanksDropped(text, [&](std::string_view read) {
    std::string typed = withHomeExpanded(std::string(read));
    std::size_t slash = typed.rfind('/');
    if (hasWildcard(lastStep(typed))) {
      // A pattern leads to the files it shows.
      if (slash != std::string::npos) return isDirectory(resolve(typed.substr(0, slash + 1)));
      return std::any_of(all_.begin(), all_.end(), [&](const DirectoryEntry& entry) {
        return !entry.isDirectory && matchesWildcard(typed, entry.name);
      });
    }
    if (!nothingNamed(resolve(typed))) return true;
    return slash == std::string::npos && !entriesStartingWith(typed).empty();
  }));
}

void FileBrowser::followNameBox() {
  target_.reset();
  candidatesShown_ = false;
  message_.clear();
  // Read as Enter reads it, so that the entry shown is the one Enter takes.
  std::string typed = withHomeExpanded(typedText());
  if (typed.find('/') != std::string::npos || hasWildcard(typed)) return;
  if ((target_ = entryNamed(typed))) {
    selected_ = *target_;
    return;
  }
  // A folder that is no entry here, such as ".", is what Enter opens.
  if (isDirectory(resolve(typed))) return;
  std::vector<std::size_t> starting = entriesStartingWith(typed);
  if (starting.size() == 1) target_ = starting.front();
  if (!starting.empty()) selected_ = starting.front();
}

std::string FileBrowser::resolve(std::string_view name) const {
  if (!name.empty() && name.front() == '/') return std::string(name);
  return directory_ + (directory_ == "/" ? "" : "/") + std::string(name);
}

FileBrowser::Outcome FileBrowser::choose(std::string_view name) {
  std::string path = resolve(name);
  if (request_.pathLimit > 0 && path.size() + 1 > request_.pathLimit) {
    // Said here, and the dialog stays: the path would only be refused later.
    message_ = "パスが長すぎます: " + std::to_string(path.size()) + " バイト (上限 " +
               std::to_string(request_.pathLimit - 1) + " バイト)";
    return Outcome::Stay;
  }
  choice_ = choiceFromTypedName(name, directory_, request_);
  return choice_ ? Outcome::Chosen : Outcome::NoChoice;
}

void FileBrowser::showSelectedInNameBox() {
  bool onFile = !shown_.empty() && !shown_[selected_].isDirectory;
  nameBox_ = NameBox(onFile ? shown_[selected_].name : filter_);
  target_.reset();
  if (onFile) target_ = selected_;
}

FileBrowser::Outcome FileBrowser::activateSelected() {
  if (shown_.empty()) return Outcome::Stay;
  const DirectoryEntry entry = shown_[selected_];
  if (!entry.isDirectory) return choose(entry.name);
  open(resolve(entry.name), request_.filterPattern);
  return Outcome::Stay;
}

FileBrowser::Outcome FileBrowser::activateNameBox() {
  std::string typed = typedText();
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
    if (!open(resolve(typed), request_.filterPattern)) return Outcome::Stay;
    nameBox_ = NameBox(filter_);
    return Outcome::ToList;
  }
  if (slash != std::string::npos) return choose(typed);
  if (std::optional<std::size_t> named = entryNamed(typed)) {
    selected_ = *named;
    if (!shown_[selected_].isDirectory) return activateSelected();
    openSelectedDirectory();
    nameBox_ = NameBox(filter_);
    return Outcome::ToList;
  }
  std::vector<std::size_t> starting = entriesStartingWith(typed);
  if (starting.empty()) return choose(typed);
  selected_ = starting.front();
  if (starting.size() == 1) {
    const DirectoryEntry& entry = shown_[selected_];
    if (entry.isDirectory) {
      open(resolve(entry.name), request_.filterPattern);
      nameBox_ = NameBox(filter_);
      return Outcome::ToList;
    }
    // Shown in full before Enter can take it.
    nameBox_.set(entry.name);
    target_ = selected_;
    return Outcome::Stay;
  }
  std::vector<std::string_view> names;
  for (std::size_t i : starting) names.push_back(shown_[i].name);
  if (std::optional<std::string> common = longerSharedStart(names, typed)) {
    nameBox_.set(*common);
    followNameBox();
    return Outcome::Stay;
  }
  return Outcome::ToList;
}

FileBrowser::Outcome FileBrowser::complete() {
  if (nameBox_.marked()) return Outcome::ToList;
  // Read as Enter reads it, so Tab completes the name Enter would take.
  std::string typed = typedText();
  if (typed.empty()) return Outcome::ToList;  // nothing typed, or blanks only
  std::size_t slash = typed.rfind('/');
  std::string folder = slash == std::string::npos ? "" : typed.substr(0, slash + 1);
  std::string start = typed.substr(folder.size());
  if (hasWildcard(start)) return Outcome::ToList;
  // The names to complete from: those shown, or those of the typed folder.
  std::vector<DirectoryEntry> listed;
  if (folder.empty()) {
    listed = shown_;
  } else {
    std::string error;
    std::string where = withHomeExpanded(folder);
    if (auto entries = listDirectory(resolve(where), error)) listed = std::move(*entries);
    std::sort(listed.begin(), listed.end(), listedBefore);
  }
  if (folder.empty() && start == "~" && !homeDirectory().empty()) {
    // "~" is the home folder, as Enter takes it, not a name here.
    std::erase_if(listed, [](const DirectoryEntry& entry) { return entry.name == "~"; });
    DirectoryEntry home;
    home.name = "~";
    home.isDirectory = true;
    listed.insert(listed.begin(), home);
  }
  std::string wanted = comparable(start);
  std::vector<const DirectoryEntry*> matching;
  Likeness foundBy = Likeness::Spelling;
  for (Likeness how : kLikenesses) {
    for (const DirectoryEntry& entry : listed) {
      if (entry.name == ".." || (!entry.isDirectory && !folder.empty() &&
                                 !matchesWildcard(request_.filterPattern, entry.name)))
        continue;
      if (startsLike(entry.name, start, wanted, how)) matching.push_back(&entry);
    }
    foundBy = how;
    if (!matching.empty()) break;
  }
  if (matching.empty()) return Outcome::ToList;
  std::optional<std::string> completed;
  if (matching.size() == 1) {
    completed = matching.front()->name + (matching.front()->isDirectory ? "/" : "");
    // A name in other case is a completion too; the other spelling is not.
    if (formOf(*completed, foundBy) == formOf(start, foundBy)) completed.reset();
  } else {
    std::vector<std::string_view> names;
    for (const DirectoryEntry* entry : matching) names.push_back(entry->name);
    completed = longerSharedStart(names, start);
  }
  if (completed) {
    nameBox_.set(folder + *completed);
    followNameBox();
    return Outcome::Stay;
  }
  if (matching.size() == 1 || candidatesShown_) return Outcome::ToList;
  std::string names;
  for (const DirectoryEntry* entry : matching)
    names += (names.empty() ? "" : "  ") + entry->name + (entry->isDirectory ? "/" : "");
  message_ = "候補 (" + std::to_string(matching.size()) + "): " + names;
  candidatesShown_ = true;
  return Outcome::Stay;
}

void FileBrowser::goUp() {
  if (directory_ != "/") open(resolve(".."), request_.filterPattern);
}

bool FileBrowser::openSelectedDirectory() {
  if (shown_.empty() || !shown_[selected_].isDirectory) return false;
  open(resolve(shown_[selected_].name), request_.filterPattern);
  return true;
}

void FileBrowser::reread() {
  std::string wasSelected = shown_.empty() ? std::string() : shown_[selected_].name;
  std::optional<DirectoryEntry> was;
  if (!shown_.empty()) was = shown_[selected_];
  std::string filter = filter_;
  NameBox box = nameBox_;
  if (!open(directory_, filter)) return;
  nameBox_ = box;
  // The entry the name leads to may have come or gone.
  followNameBox();
  auto it = std::find_if(shown_.begin(), shown_.end(),
                         [&](const DirectoryEntry& entry) { return entry.name == wasSelected; });
  if (it != shown_.end()) {
    selected_ = static_cast<std::size_t>(it - shown_.begin());
  } else if (!wasSelected.empty() && wasSelected != ".." && !shown_.empty()) {
    // Gone: its neighbour, the entry after it in the order (else the one
    // before), wherever names have come or gone meanwhile.
    auto after = std::find_if(shown_.begin(), shown_.end(), [&](const DirectoryEntry& entry) {
      return listedBefore(*was, entry);
    });
    selected_ = after == shown_.end() ? shown_.size() - 1
                                      : static_cast<std::size_t>(after - shown_.begin());
  }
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
