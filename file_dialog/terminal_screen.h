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
  TerminalScreen(FileBrowser& browser, const FileDialogRequest& request)
      : browser_(browser), request_(request) {}

  /// Rows for the list between the header (3 rows) and the footer (4 rows).
  int listRows() const;

  /// Draws the whole dialog anew, the cursor in the name box when it has
  /// the focus, and tells `state` whether the screen was too small for it
  /// and where its parts are.
  void draw(DialogState& state);

 private:
  void drawEntries(Focus focus);
  void drawNameBox(int row, Focus focus);
  void placeCursor(Focus focus);

  FileBrowser& browser_;  ///< not const: drawing scrolls it
  const FileDialogRequest& request_;
  int nameRow_ = 0;
  int cursorColumn_ = 0;
  std::wstring selectedInFull_;  ///< the selected name, when it was shortened
};
