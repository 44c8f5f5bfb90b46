#pragma once

#include "file_dialog/file_browser.h"

/// Where the keys of the file dialog go.
enum class Focus { List, NameBox };

/// The keys a terminal reports by name rather than as typed characters.
enum class NamedKey {
  Up, Down, PageUp, PageDown, Home, End, Left, Right, Backspace, Delete, BackTab, Enter,
  Other,  ///< any named key the dialog has no use for (a resize among them)
};

/// One key as the terminal delivered it: a named key, or a typed character
/// of the locale (control characters included).
struct KeyPress {
  bool named = false;
  NamedKey name = NamedKey::Other;
  wchar_t character = 0;

  static KeyPress of(NamedKey key) { return {true, key, 0}; }
  static KeyPress typed(wchar_t character) { return {false, NamedKey::Other, character}; }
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
  Type,          ///< a printable character goes into the name box
};

/// The action bound to `key`: from the key table, Type for any other
/// printable character, Nothing for the rest.
DialogAction actionFor(const KeyPress& key);

/// The dialog apart from its drawing: what it shows and where keys go.
struct DialogState {
  FileBrowser& browser;
  Focus focus = Focus::List;
};

/// Applies `key` to the dialog; Page Up and Down move by `pageRows`.
/// NoChoice when the key cancels the dialog.
FileBrowser::Outcome pressKey(DialogState& state, const KeyPress& key, int pageRows);
