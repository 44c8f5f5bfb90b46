#pragma once

#include <string>
#include <string_view>

/// `name` (a Windows file name or path) in Shift_JIS, code page 932, as the
/// console texts are written: each character only where it has one of its
/// own there, and the geta mark (where Japanese text shows a character it
/// cannot) for each other one, never a best fit (a yen sign written as a
/// backslash, é as e).
std::string shiftJisName(std::wstring_view name);
