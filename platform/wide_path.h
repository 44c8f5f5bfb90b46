#pragma once

#include <optional>
#include <string>
#include <string_view>

// Windows names files in UTF-16 and lets a name hold any 16-bit units, a
// surrogate without its partner included. byteturn carries such a name in
// its narrow path as generalized UTF-8: UTF-8 that also encodes a lone
// surrogate, as three bytes. The conversion is exact both ways, so the name
// the dialog returned is the name that is opened, never a look-alike.
//
// Bytes that are no such encoding name no file, and are never made into a
// name: every call that names a file refuses them (widePath), and a path
// shown to the user marks each of them (shownWidePath).

/// A unit of a wide name: Windows' own wide character, which is a UTF-16
/// unit, so the names go to and come from its calls as they are; elsewhere,
/// where only the tests use them, the standard UTF-16 unit.
#ifdef _WIN32
using WideUnit = wchar_t;
#else
using WideUnit = char16_t;
#endif
using WideName = std::basic_string<WideUnit>;
using WideNameView = std::basic_string_view<WideUnit>;

/// Appends the UTF-8 bytes of `c`, a surrogate included (as three bytes).
void appendUtf8(std::string& out, char32_t c);

/// `units` as generalized UTF-8.
std::string narrowPath(WideNameView units);

/// The UTF-16 units `bytes` encodes; no value when they are not generalized
/// UTF-8 (a byte that starts nothing, a sequence cut short or too long, a
/// code point past U+10FFFF, or a surrogate pair encoded as two halves,
/// which has one form only: its four-byte sequence).
std::optional<WideName> widePath(std::string_view bytes);

/// The units of `bytes` as widePath reads them, for showing only: where it
/// gives no value, each byte it stopped at stands as U+FFFD, the
/// replacement character, and the reading goes on after it. Never opened.
WideName shownWidePath(std::string_view bytes);
