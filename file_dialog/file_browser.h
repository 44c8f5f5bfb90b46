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
  const std::string& filter() const { return filter_; }
  /// A message for the user, such as why a directory could not be opened.
  const std::string& message() const { return message_; }
  NameBox& nameBox() { return nameBox_; }
  const NameBox& nameBox() const { return nameBox_; }

  /// Moves the selection by `delta` entries, stopping at either end.
  void moveSelection(long delta);
  void selectFirst();
  void selectLast();

  /// Enter on the list: opens a directory, or chooses a file.
  Outcome activateSelected();
  /// Enter in the name box: a wildcard becomes the filter, a directory is
  /// opened, anything else is chosen (even a name that does not exist yet).
  Outcome activateNameBox();

  /// The choice, once an activation returned Chosen.
  const std::optional<FileChoice>& choice() const { return choice_; }

  /// The first entry to draw so that the selection shows in `rows` rows,
  /// scrolling no more than needed since the last call.
  std::size_t firstVisible(std::size_t rows);

 private:
  /// Shows `target` if it can be listed; otherwise keeps the current view
  /// and says why.
  bool open(const std::string& target);
  void applyFilter();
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
