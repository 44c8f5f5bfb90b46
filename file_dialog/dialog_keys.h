#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "file_dialog/file_browser.h"
#include "file_dialog/key_press.h"

/// Where the keys of the file dialog go.
enum class Focus { List, NameBox };

/// What a key does in the dialog.
enum class DialogAction {
  Nothing,
  Cancel,
  SwitchFocus,
  Complete,      ///< Tab: completes the name, or goes to the list
  Activate,      ///< Enter: open or choose what has the focus
  Up,
  Down,
  PageUp,
  PageDown,
  Home,          ///< first entry, or start of the name
  End,           ///< last entry, or end of the name
  Left,          ///< in the list: up a folder
  Right,         ///< in the list: into the selected folder
  CharLeft,      ///< Ctrl+B: a character left in the name
  CharRight,     ///< Ctrl+F: a character right in the name
  Backspace,     ///< in an empty name box: up a folder
  DeleteForward,
  ClearToStart,
  ClearToEnd,
  DeleteWordBackward,
  LineStart,
  LineEnd,
  WordLeft,      ///< to the start of this or the previous word of the name
  WordRight,     ///< to the end of this or the next word of the name
  Redraw,        ///< Ctrl+L: the whole screen drawn anew
  Reread,        ///< Ctrl+R, F5: the folder read again
  Paste,         ///< the pasted text goes into the name box
  Mouse,         ///< handled by where it points
  Type,          ///< a printable character goes into the name box
};

/// The action bound to `key`: from the key table, Type for any other
/// printable character, Nothing for the rest.
DialogAction actionFor(const KeyPress& key);

/// What the drawn dialog shows where: the parts a mouse can point at, and
/// whether the screen was too small to show the dialog at all.
struct ScreenLayout {
  /// While the screen is too small to show the dialog, nothing but a cancel
  /// acts, so no key can touch what cannot be seen.
  bool tooSmall = false;
  int listTop = 0;            ///< first row of the list
  int listRows = 0;           ///< rows of the list
  std::size_t firstEntry = 0; ///< the entry on the list's first row
  int nameRow = -1;           ///< row of the name box
};

/// A second click on the same entry within this time opens or chooses it.
inline constexpr std::uint64_t kDoubleClickMs = 400;
/// Entries one notch of the wheel scrolls.
inline constexpr long kWheelRows = 3;

/// The dialog apart from its drawing: what it shows and where keys go.
struct DialogState {
  FileBrowser& browser;
  Focus focus = Focus::List;
  /// The screen as last drawn.
  ScreenLayout layout{};
  /// Set by Ctrl+L; cleared once the screen has been drawn anew.
  bool redrawAll = false;
  /// The last click on an entry, to tell a double click.
  bool clicked = false;
  std::size_t clickedEntry = 0;
  std::uint64_t clickedAtMs = 0;
};

/// Applies `key` to the dialog; Page Up and Down move by `pageRows`.
/// NoChoice when the key cancels the dialog. A click selects the entry
/// under it (a double click opens or chooses it) or takes the focus to the
/// name box; the wheel scrolls the list. A paste goes into the name box as
/// it came, controls included, so what is left never joins into another
/// name and its line ends never choose; only the line end a copied line
/// ends with is dropped. A paste holding a NUL byte, which no name can
/// hold, is refused with a message.
FileBrowser::Outcome pressKey(DialogState& state, const KeyPress& key, int pageRows);

/// While a folder is being read: applies `key` to `typed`, the text typed
/// meanwhile (none before the first character), when it only edits that
/// text: a typed character, a paste, Backspace, Ctrl+U and Ctrl+W once
/// something was typed; a key that does nothing is taken too. False, and
/// nothing changed, for any other key, which waits for the reading to end
/// (and every key after it, so that keys act in the order they came).
bool typeAhead(std::optional<NameBox>& typed, const KeyPress& key);
