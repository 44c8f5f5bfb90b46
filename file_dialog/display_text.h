#pragma once

#include <string>
#include <string_view>

/// `bytes` (a file name, a path) as characters for the screen under the
/// current locale. Characters that can be shown stand for themselves; every
/// other byte shows as \xNN, so nothing reaches the terminal as a control.
std::wstring displayText(std::string_view bytes);

/// The columns `text` takes on the screen.
int displayWidth(std::wstring_view text);

/// `text` shortened to at most `columns` columns, with an ellipsis at the
/// end when anything was left out.
std::wstring fitToColumns(std::wstring_view text, int columns);

/// The end of `text` that fits in `columns` columns.
std::wstring tailInColumns(std::wstring_view text, int columns);
