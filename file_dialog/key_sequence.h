#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_dialog/key_press.h"

/// A key the terminal's description names, as the bytes the terminal sends
/// for it.
struct DescribedKey {
  std::string bytes;
  NamedKey key;
};

/// One key decoded from the start of the bytes read from a terminal.
struct DecodedKey {
  KeyPress key;
  std::size_t length = 0;  ///< bytes it took, at least 1
};

/// True when `pending` starts with a bracketed paste whose end has not come.
bool startsUnfinishedPaste(std::string_view pending);

/// Decodes the key at the start of `pending`, the bytes read from the
/// terminal and not yet taken. Every escape sequence is taken whole: the
/// ones the dialog knows become their keys (cursor keys, Home, End, Delete,
/// Page Up/Down, Shift+Tab, keypad Enter, Ctrl+Left/Right, F5, Alt+B/F,
/// xterm mouse reports in the normal and the SGR form, in the forms common
/// terminals send whatever their description says), every other one, and Alt with any other key (ESC and the key),
/// becomes NamedKey::Other. `described` is tried first,
/// longest match winning. Other bytes are characters of the current locale;
/// a byte that starts none is NamedKey::Other of length 1. A bracketed
/// paste is one key, NamedKey::Paste: every byte between its marks, as it
/// came, controls and escape sequences included.
///
/// No value while `pending` is empty or holds only the start of a key that
/// more bytes may complete, unless `complete` (nothing more came in time):
/// then a lone ESC is the Esc key, an unfinished sequence is taken whole as
/// NamedKey::Other, and a paste without its end is what came of it.
std::optional<DecodedKey> decodeKey(std::string_view pending, bool complete,
                                    const std::vector<DescribedKey>& described = {});
