#pragma once

#include <string>
#include <string_view>
#include <vector>

/// `bytes` (a file name, a path) as characters for the screen under the
/// current locale. Characters that can be shown stand for themselves; every
/// byte of one that cannot, or that mustBeEscaped (inert_text.h), every
/// byte that forms no character, and blanks at either end show as \xNN,
/// and a backslash as \\, so nothing reaches the terminal as a control, no
/// name hides or reorders what it shows, and names that differ look
/// different: `\x1B` typed as text shows as \\x1B, an ESC byte as \x1B.
std::wstring displayText(std::string_view bytes);
/// As displayText; `markAt` is where byte `mark` of `bytes` shows in the
/// result (its end for `mark` at or past the end of `bytes`).
std::wstring displayText(std::string_view bytes, std::size_t mark, std::size_t& markAt);

/// `bytes`, one of byteturn's own texts in the console charset (whatever the
/// locale), as characters for the screen. A character the current locale
/// cannot show, and a byte that forms no character, shows as \xNN.
std::wstring labelText(std::string_view bytes);

/// The columns `text` takes on the screen.
int displayWidth(std::wstring_view text);

/// `text` shortened to at most `columns` columns, with an ellipsis at the
/// end when anything was left out.
std::wstring fitToColumns(std::wstring_view text, int columns);

/// The end of `text` that fits in `columns` columns.
std::wstring tailInColumns(std::wstring_view text, int columns);

/// `text` shortened to at most `columns` columns from the left, with an
/// ellipsis in front when anything was left out: its end (the name of the
/// current folder, for a location) stays.
std::wstring fitFromLeft(std::wstring_view text, int columns);

/// What a box `columns` wide shows of `text` with the character at index
/// `cursor` in view (`cursor` at the end: the cell after the text), and in
/// `cursorColumn` where that shows. An ellipsis stands for each end that is
/// left out, so a scrolled box tells that there is more.
std::wstring windowAround(std::wstring_view text, std::size_t cursor, int columns,
                          int& cursorColumn);

/// `text` in rows of at most `columns` columns each (at least one character
/// a row), so that a long text shows whole.
std::vector<std::wstring> wrapToColumns(std::wstring_view text, int columns);
