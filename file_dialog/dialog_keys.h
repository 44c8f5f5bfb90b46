#pragma once

#include <cstddef>
#include <cstdint>

#include "file_dialog/file_browser.h"

/// Where the keys of the file dialog go.
enum class Focus { List, NameBox };

/// The keys a terminal reports by name rather than as typed characters.
enum class NamedKey {
  Up, Down, PageUp, PageDown, Home, End, Left, Right, Backspace, Delete, BackTab, Enter,
  WordLeft, WordRight,  ///< Ctrl+Left, Ctrl+Right
  Mouse,                ///< a mouse report, in KeyPress::mouse
  Other,  ///< any key the dialog has no use for (F-keys, Alt+key, a resize)
};

/// What the terminal reported of the mouse; rows and columns from 0.
struct MouseReport {
  enum class Button { Left, Middle, Right, WheelUp, WheelDown, Other };
  Button button = Button::Other;
  bool pressed = false;        ///< false: released
  int row = 0;
  int column = 0;
  std::uint64_t atMs = 0;      ///< when it arrived, for double clicks
};

/// One key as the terminal delivered it: a named key, or a typed character
/// of the locale (control characters included).
struct KeyPress {
  bool named = false;
  NamedKey name = NamedKey::Other;
  wchar_t character = 0;
  MouseReport mouse{};

  static KeyPress of(NamedKey key) { return {true, key, 0, {}}; }
  static KeyPress typed(wchar_t character) { return {false, NamedKey::Other, character, {}}; }
  static KeyPress reported(MouseReport mouse) { return {true, NamedKey::Mouse, 0, mouse}; }
};

/// What a key does in the dialog.
enum class DialogAction {
  Nothing,
  Cancel,
  SwitchFocus,
  Activate,      ///< Enter: open or choose what has the focus
  Up,
  Down,
  PageUp,
  PageDown,
  Home,          ///< first entry, or start of the name
  End,           ///< last entry, or end of the name
  Left,
  Right,
  Backspace,
  DeleteForward,
  ClearToStart,
  DeleteWordBackward,
  LineStart,
  LineEnd,
  WordLeft,      ///< to the start of this or the previous word of the name
  WordRight,     ///< to the end of this or the next word of the name
  Redraw,        ///< Ctrl+L: the whole screen drawn anew
  Mouse,         ///< handled by where it points
  Type,          ///< a printable character goes into the name box
};

/// The action bound to `key`: from the key table, Type for any other
/// printable character, Nothing for the rest.
DialogAction actionFor(const KeyPress& key);

/// Where the drawn dialog put the parts a mouse can point at.
struct ScreenLayout {
  int listTop = 0;   ///< first row of the list
  int listRows = 0;  ///< rows of the list
  int nameRow = -1;  ///< row of the name box
};

/// A second click on the same entry within this time opens or chooses it.
inline constexpr std::uint64_t kDoubleClickMs = 400;
/// Entries one notch of the wheel scrolls.
inline constexpr long kWheelRows = 3;

/// The dialog apart from its drawing: what it shows and where keys go.
struct DialogState {
  FileBrowser& browser;
  Focus focus = Focus::List;
  /// Set by the screen: while it is too small to show the dialog, nothing
  /// but a cancel acts, so no key can touch what cannot be seen.
  bool tooSmall = false;
  /// Set by the screen after each drawing.
  ScreenLayout layout{};
  /// Set by Ctrl+L; the screen clears it when it has drawn everything anew.
  bool redrawAll = false;
  /// The last click on an entry, to tell a double click.
  bool clicked = false;
  std::size_t clickedEntry = 0;
  std::uint64_t clickedAtMs = 0;
};

/// Applies `key` to the dialog; Page Up and Down move by `pageRows`.
/// NoChoice when the key cancels the dialog. A click selects the entry
/// under it (a double click opens or chooses it) or takes the focus to the
/// name box; the wheel scrolls the list.
FileBrowser::Outcome pressKey(DialogState& state, const KeyPress& key, int pageRows);
