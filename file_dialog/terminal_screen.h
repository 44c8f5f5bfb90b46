#pragma once

#include <optional>
#include <string>
#include <vector>

#include "file_dialog/dialog_keys.h"
#include "file_dialog/file_browser.h"
#include "file_dialog/file_dialog.h"

/// The terminal's size in character cells: columns and rows.
struct TerminalSize {
  int width = 0;
  int height = 0;
};

/// How a piece of the screen is shown; the looks combine.
enum Look : unsigned {
  kPlain = 0,
  kBold = 1,
  kReverse = 2,
  kUnderline = 4,
  kDim = 8,
};

/// Text at a column of one row. A rule is a horizontal line as many columns
/// long as its text (of U+2500), drawn with the terminal's own line.
struct ScreenPiece {
  int column = 0;
  std::wstring text;
  unsigned look = kPlain;
  bool rule = false;
};

/// The pieces of one row, in the order they are drawn: a later piece covers
/// what an earlier one showed in its columns.
using ScreenRow = std::vector<ScreenPiece>;

/// A row of the screen and what it shows, drawn over what is there; the
/// cursor's column in it where it shows there.
struct ScreenLine {
  int row = 0;
  ScreenRow pieces = {};
  std::optional<int> cursorColumn = std::nullopt;
};

/// Where the cursor shows.
struct ScreenPoint {
  int row = 0;
  int column = 0;
};

/// The dialog as the terminal is to show it: every row of the screen (one
/// for each row of the terminal), the cursor (hidden when none) and what
/// lies where for the mouse.
struct ScreenImage {
  std::vector<ScreenRow> rows;
  std::optional<ScreenPoint> cursor;
  ScreenLayout layout;
};

/// Composes the file dialog for a terminal of a given size: title and
/// operation, location, the count and position, the entries, the status
/// (a message, or the full name of the highlighted entry, wrapped), the
/// filter, the name box and a line of key help. Drawing it is the
/// terminal front end's.
class TerminalScreen {
 public:
  TerminalScreen(const FileBrowser& browser, const FileDialogRequest& request)
      : browser_(browser), request_(request) {}

  /// Rows for the list between the header (3 rows) and the footer (the
  /// status rows `state` calls for and 3 more).
  int listRows(const DialogState& state, TerminalSize size) const;

  /// The whole dialog from the browser's view (see
  /// FileBrowser::keepSelectionInView), the cursor in the name box when it
  /// has the focus; on a screen too small for it, the way out and why.
  ScreenImage compose(const DialogState& state, TerminalSize size) const;

  /// The dialog while the folder it opens in is read, before anything is
  /// listed: the header with `directory`, no entries, the filter, the
  /// request's initial name and the key help.
  static ScreenImage composeOpening(const FileDialogRequest& request,
                                    const std::string& directory, TerminalSize size);

  /// The line over the status row that says a folder is being read and
  /// how far; none on a screen too small for the dialog.
  static std::optional<ScreenLine> readingLine(std::size_t entriesSoFar, TerminalSize size);

  /// The name box showing `typed`, what was typed while a folder is read,
  /// the cursor in it; none on a screen too small for the dialog.
  static std::optional<ScreenLine> typingLine(const NameBox& typed, TerminalSize size);

 private:
  /// The entry the list highlights: the selected one while the list has
  /// the focus, else the one the name box leads to.
  std::optional<std::size_t> highlighted(const DialogState& state) const;
  /// The rows of the status: the message, else the highlighted name in
  /// full when the list has to shorten it; none when neither.
  std::vector<std::wstring> statusRows(const DialogState& state, TerminalSize size) const;
  void composeHeader(ScreenImage& image, TerminalSize size) const;
  void composeEntries(ScreenImage& image, const DialogState& state, int rows,
                      TerminalSize size) const;

  const FileBrowser& browser_;
  const FileDialogRequest& request_;
};
