#pragma once

#include <optional>
#include <string>
#include <vector>

#include "file_dialog/dialog_keys.h"
#include "file_dialog/file_browser.h"
#include "file_dialog/file_dialog.h"

/// Draws the file dialog on the screen the screen library holds: title and
/// operation, location, the count and position, the entries, the status
/// (a message, or the full name of the highlighted entry, wrapped), the
/// filter, the name box and a line of key help.
class TerminalScreen {
 public:
  TerminalScreen(const FileBrowser& browser, const FileDialogRequest& request)
      : browser_(browser), request_(request) {}

  /// Rows for the list between the header (3 rows) and the footer (the
  /// status rows `state` calls for and 3 more).
  int listRows(const DialogState& state) const;

  /// Draws the whole dialog anew from the browser's view (see
  /// FileBrowser::keepSelectionInView), the cursor in the name box when it
  /// has the focus; the whole terminal anew when `state.redrawAll`. What it
  /// drew where.
  ScreenLayout draw(const DialogState& state) const;

  /// Shows over the status row that a folder is being read and how far.
  static void showReading(std::size_t entriesSoFar);

 private:
  /// The entry the list highlights: the selected one while the list has
  /// the focus, else the one the name box leads to.
  std::optional<std::size_t> highlighted(const DialogState& state) const;
  /// The rows of the status: the message, else the highlighted name in
  /// full when the list has to shorten it; none when neither.
  std::vector<std::wstring> statusRows(const DialogState& state) const;
  void drawHeader() const;
  void drawEntries(const DialogState& state, int rows) const;
  /// The name box at `row`; the column of its cursor.
  int drawNameBox(int row, Focus focus) const;

  const FileBrowser& browser_;
  const FileDialogRequest& request_;
};
