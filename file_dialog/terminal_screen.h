#pragma once

#include <string>

#include "file_dialog/dialog_keys.h"
#include "file_dialog/file_browser.h"
#include "file_dialog/file_dialog.h"

/// Draws the file dialog on the screen the screen library holds: title and
/// operation, location, the entries, a message or the full name of the
/// selected entry, the filter, the name box and a line of key help.
class TerminalScreen {
 public:
  TerminalScreen(const FileBrowser& browser, const FileDialogRequest& request)
      : browser_(browser), request_(request) {}

  /// Rows for the list between the header (3 rows) and the footer (4 rows).
  int listRows() const;

  /// Draws the whole dialog anew from the browser's view (see
  /// FileBrowser::keepSelectionInView), the cursor in the name box when it
  /// has the focus; the whole terminal anew when `state.redrawAll`. What it
  /// drew where.
  ScreenLayout draw(const DialogState& state) const;

 private:
  /// The entries from the view's first; the selected name in full when it
  /// had to be shortened, else empty.
  std::wstring drawEntries(Focus focus) const;
  /// The name box at `row`; the column of its cursor.
  int drawNameBox(int row, Focus focus) const;

  const FileBrowser& browser_;
  const FileDialogRequest& request_;
};
