#pragma once

#include <string>
#include <string_view>

#include "platform/console.h"

/// The Windows code page of the charset the console texts are written in,
/// as the build chose it: 932 (Shift_JIS) or 65001 (UTF-8). The console's
/// output, the dialog's texts and the echoed name all follow it.
inline constexpr unsigned kConsoleCodePage =
    kConsoleCharset == ConsoleCharset::Cp932 ? 932u : 65001u;

/// `name` (a Windows file name or path) in the console texts' charset: each
/// character only where it has one of its own there, and the geta mark
/// (where Japanese text shows a character it cannot) for each other one,
/// never a best fit (a yen sign written as a backslash, é as e) nor, in
/// UTF-8, the bytes of a surrogate without its partner.
std::string consoleText(std::wstring_view name);

/// `text`, in the console texts' charset, as the wide characters a window
/// shows.
std::wstring windowText(std::string_view text);
