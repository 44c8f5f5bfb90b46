#pragma once

#include <cstddef>
#include <functional>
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
  enum class Outcome {
    Stay,
    ToList,  ///< stay, with the keys going to the list from now on
    Chosen,
    NoChoice,
  };

  /// Starts in `directory` (absolute), with the request's initial name in the
  /// name box and its filter pattern as the filter. `watch` is told how a
  /// directory's reading goes (see listDirectory) and may stop it.
  FileBrowser(std::string directory, FileDialogRequest request, ReadingWatch watch = {});

  const std::string& directory() const { return directory_; }
  /// The entries shown: the parent first, then directories, then files that
  /// match the filter, each group in the order of comesBefore.
  const std::vector<DirectoryEntry>& entries() const { return shown_; }
  std::size_t selected() const { return selected_; }
  /// The entry Enter in the name box leads to (see activateNameBox), which
  /// the list highlights while the name box has the focus; none while the
  /// text names no entry and starts the name of none or of several.
  std::optional<std::size_t> nameBoxTarget() const { return target_; }
  /// The pattern files are shown by: the request's, or one typed for this
  /// directory (it does not follow into another).
  const std::string& filter() const { return filter_; }
  /// True while a typed pattern rather than the request's is in force.
  bool filtered() const { return filter_ != request_.filterPattern; }
  /// A message for the user, such as why a directory could not be opened.
  const std::string& message() const { return message_; }
  /// Shows `message` until the name box is next edited or a folder opened.
  void tell(std::string message) { message_ = std::move(message); }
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
  /// After the name box was edited: finds the entry it leads to (the text
  /// read as activateNameBox reads it), and moves the selection to it or
  /// else to an entry whose name the text starts (see entriesStartingWith:
  /// the one in the case typed if there is one), so the list follows a name
  /// as it is typed.
  void followNameBox();

  /// While the list has the focus: the name box shows the selected file's
  /// name (marked, so that typing replaces it), or on a directory the
  /// filter's pattern, so that it never names another file than the one
  /// Enter takes.
  void showSelectedInNameBox();

  /// Enter on the list: opens a directory, or chooses a file.
  Outcome activateSelected();
  /// Enter in the name box: a wildcard becomes the filter (`dir/pattern`
  /// opens `dir` and filters it), a directory is opened, the name of an
  /// entry takes it. The start of one entry's name only completes the box
  /// to that name (a directory opens), so that what is converted has been
  /// shown; the start of several completes their common start, or else
  /// goes to the list. Anything else is chosen (even a name that does not
  /// exist yet), unless its path is too long, which the message says. `~`
  /// and `~/...` start at the home directory.
  Outcome activateNameBox();
  /// Tab in the name box: completes the name, or the last step of a path,
  /// to the longest start the matching names share (a directory's whole
  /// name gets its '/', and "~" alone, the home folder, becomes "~/"),
  /// names matched as entriesStartingWith matches them and the start
  /// spelled as the one in the case typed, else as the first; when that
  /// adds nothing the message lists the matching names, and a further Tab
  /// goes to the list. ToList also when there is nothing to complete.
  Outcome complete();
  /// Goes up to the parent directory, the one left selected.
  void goUp();
  /// Opens the selected entry when it is a directory; false when it is not.
  bool openSelectedDirectory();
  /// Reads the directory again, the filter, the name box and (where it is
  /// still there) the selected entry kept; where it has gone, the entry that
  /// took its place is selected.
  void reread();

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
  /// The entries (the parent aside) whose names start with `typed`, letters
  /// in either case alike as the order takes them: those in their own
  /// spelling if any, else those with decomposed and composed spellings
  /// alike; the first of them one in the case typed, where one is.
  std::vector<std::size_t> entriesStartingWith(std::string_view typed) const;
  /// The entry named `typed` exactly.
  std::optional<std::size_t> entryNamed(std::string_view typed) const;
  /// The name box's text as Enter, Tab and the highlight read it (see
  /// withStrayBlanksDropped).
  std::string typedText() const;
  std::string resolve(std::string_view name) const;
  Outcome choose(std::string_view name);

  std::string directory_;
  FileDialogRequest request_;
  ReadingWatch watch_;
  std::vector<DirectoryEntry> all_;
  std::vector<DirectoryEntry> shown_;
  std::string filter_;
  std::size_t selected_ = 0;
  std::size_t top_ = 0;
  std::optional<std::size_t> target_;
  std::string message_;
  bool candidatesShown_ = false;
  NameBox nameBox_;
  std::optional<FileChoice> choice_;
};
