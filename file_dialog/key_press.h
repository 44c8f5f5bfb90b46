#pragma once

#include <cstdint>
#include <string>

/// The keys a terminal reports by name rather than as typed characters.
enum class NamedKey {
  Up, Down, PageUp, PageDown, Home, End, Left, Right, Backspace, Delete, BackTab, Enter,
  WordLeft, WordRight,  ///< Ctrl+Left, Ctrl+Right, Alt+B, Alt+F
  F5,
  Paste,                ///< a bracketed paste, its text in KeyPress::text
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
/// of the locale (control characters included), or a whole paste.
struct KeyPress {
  bool named = false;
  NamedKey name = NamedKey::Other;
  wchar_t character = 0;
  MouseReport mouse{};
  std::string text;  ///< what was pasted, byte for byte

  static KeyPress of(NamedKey key) { return {true, key, 0, {}, {}}; }
  static KeyPress typed(wchar_t character) {
    return {false, NamedKey::Other, character, {}, {}};
  }
  static KeyPress reported(MouseReport mouse) { return {true, NamedKey::Mouse, 0, mouse, {}}; }
  static KeyPress pasted(std::string text) {
    return {true, NamedKey::Paste, 0, {}, std::move(text)};
  }
};
