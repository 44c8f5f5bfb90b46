#pragma once

#include <optional>
#include <string>
#include <string_view>

// Windows names files in UTF-16 and lets a name hold any 16-bit units, a
// surrogate without its partner included. byteturn carries such a name in
// its narrow path as generalized UTF-8: UTF-8 that also encodes a lone
// surrogate, as three bytes. The conversion is exact both ways, so the name
// the dialog returned is the name that is opened, never a look-alike.

/// Appends the UTF-8 bytes of `c`, a surrogate included (as three bytes).
void appendUtf8(std::string& out, char32_t c);

/// `units` as generalized UTF-8.
std::string narrowPath(std::u16string_view units);

/// The UTF-16 units `bytes` encodes; no value when they are not generalized
/// UTF-8 (a byte that starts nothing, a sequence cut short or too long, a
/// code point past U+10FFFF, or a surrogate pair encoded as two halves,
/// which has one form only: its four-byte sequence).
std::optional<std::u16string> widePath(std::string_view bytes);
