#pragma once

#include <string>
#include <string_view>
#include <vector>

/// `bytes` (a file name, a path) as characters for the screen under the
/// current locale. Characters that can be shown stand for themselves; every
/// byte of one that cannot, or that mustBeEscaped (inert_text.h), and every
/// byte that forms no character, shows as \xNN, so nothing reaches the
/// terminal as a control and no name hides or reorders what it shows.
std::wstring displayText(std::string_view bytes);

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

/// `text` in rows of at most `columns` columns each (at least one character
/// a row), so that a long text shows whole.
std::vector<std::wstring> wrapToColumns(std::wstring_view text, int columns);
