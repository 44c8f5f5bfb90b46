#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_dialog/file_dialog.h"
#include "file_dialog/name_box.h"
#include "platform/directory_listing.h"

/// What a file dialog shows and does, apart from drawing: the directory
/// shown, its entries under the current filter, the selection, and the name
/// box. Keys are turned into calls on it by the terminal front end.
class FileBrowser {
 public:
  /// What a key led to.
  enum class Outcome { Stay, Chosen, NoChoice };

  /// Starts in `directory` (absolute), with the request's initial name in the
  /// name box and its filter pattern as the filter.
  FileBrowser(std::string directory, FileDialogRequest request);

  const std::string& directory() const { return directory_; }
  /// The entries shown: directories always, files when they match the filter.
  const std::vector<DirectoryEntry>& entries() const { return shown_; }
  std::size_t selected() const { return selected_; }
  /// The pattern files are shown by: the request's, or one typed for this
  /// directory (it does not follow into another).
  const std::string& filter() const { return filter_; }
  /// True while a typed pattern rather than the request's is in force.
  bool filtered() const { return filter_ != request_.filterPattern; }
  /// A message for the user, such as why a directory could not be opened.
  const std::string& message() const { return message_; }
  NameBox& nameBox() { return nameBox_; }
  const NameBox& nameBox() const { return nameBox_; }

  /// Moves the selection by `delta` entries, stopping at either end.
  void moveSelection(long delta);
  void selectFirst();
  void selectLast();
  /// Selects entry `index` (kept within the list).
  void select(std::size_t index);
  /// Scrolls a view of `rows` rows by `delta` entries, moving the selection
  /// only as far as needed to keep it in view.
  void scroll(long delta, std::size_t rows);
  /// Selects the first entry whose name starts with the name box's text
  /// (in exact case if one does, else ignoring the case of ASCII letters),
  /// so the list follows a name as it is typed.
  void followNameBox();

  /// Enter on the list: opens a directory, or chooses a file.
  Outcome activateSelected();
  /// Enter in the name box: a wildcard becomes the filter (`dir/pattern`
  /// opens `dir` and filters it), a directory is opened, a name that starts
  /// an entry's name but names nothing acts as Enter on that entry, anything
  /// else is chosen (even a name that does not exist yet). `~` and `~/...`
  /// start at the home directory.
  Outcome activateNameBox();

  /// The choice, once an activation returned Chosen.
  const std::optional<FileChoice>& choice() const { return choice_; }

  /// Scrolls a view of `rows` rows no more than needed since the last call
  /// for the selection to show in it; the first entry it then shows.
  std::size_t keepSelectionInView(std::size_t rows);
  /// The first entry the view shows.
  std::size_t top() const { return top_; }

 private:
  /// Shows `target` if it can be listed; otherwise keeps the current view
  /// and says why.
  bool open(const std::string& target, const std::string& filter);
  void applyFilter();
  /// The first entry (the parent aside) whose name starts with `typed`.
  std::optional<std::size_t> entryStartingWith(std::string_view typed) const;
  std::string resolve(std::string_view name) const;
  Outcome choose(std::string_view name);

  std::string directory_;
  FileDialogRequest request_;
  std::vector<DirectoryEntry> all_;
  std::vector<DirectoryEntry> shown_;
  std::string filter_;
  std::size_t selected_ = 0;
  std::size_t top_ = 0;
  std::string message_;
  NameBox nameBox_;
  std::optional<FileChoice> choice_;
};
