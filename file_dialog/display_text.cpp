#include "file_dialog/display_text.h"

#include <iconv.h>

#include <algorithm>
#include <climits>
#include <cwchar>
#include <cwctype>
#include <optional>
#include <utility>

#include "file_dialog/composition.h"
#include "platform/console.h"
#include "text/cp932_bytes.h"
#include "text/inert_text.h"
#include "text/utf8_sequence.h"

namespace {

void appendEscaped(std::wstring& out, unsigned char byte) {
  static const wchar_t kHex[] = L"0123456789ABCDEF";
  out += L"\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

int columnsOf(wchar_t c) {
  int width = ::wcwidth(c);
  return width < 0 ? 1 : width;
}

bool localeCanShow(wchar_t c) {
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  return std::wcrtomb(bytes, c, &state) != static_cast<std::size_t>(-1);
}

/// The ellipsis where the locale can show it, else a tilde.
wchar_t ellipsis() { return localeCanShow(L'\u2026') ? L'\u2026' : L'~'; }

/// The character of the CP932 bytes `bytes`; no value when they form none.
/// Unused where the console charset is UTF-8.
[[maybe_unused]] std::optional<wchar_t> fromCp932(std::string_view bytes) {
  static iconv_t converter = iconv_open("WCHAR_T", "CP932");
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  char in[2];
  bytes.copy(in, sizeof in);
  wchar_t out = 0;
  char* from = in;
  auto* to = reinterpret_cast<char*>(&out);
  std::size_t left = bytes.size(), room = sizeof out;
  if (iconv(converter, &from, &left, &to, &room) == static_cast<std::size_t>(-1) || room != 0)
    return std::nullopt;
  return out;
}

/// The first character of `bytes` in the console charset and its length in
/// bytes; no character when the bytes at the start form none.
std::pair<std::optional<wchar_t>, std::size_t> consoleCharacter(std::string_view bytes) {
  if constexpr (kConsoleCharset == ConsoleCharset::Cp932) {
    auto lead = static_cast<unsigned char>(bytes[0]);
    bool twoBytes = isCp932LeadByte(lead) && bytes.size() > 1;
    std::size_t length = twoBytes ? 2 : 1;
    std::optional<wchar_t> c = fromCp932(bytes.substr(0, length));
    if (!c && twoBytes) return {std::nullopt, 1};
    return {c, length};
  } else {
    std::size_t length = utf8SequenceLength(bytes, 0);
    if (length == 1 && static_cast<unsigned char>(bytes[0]) >= 0x80) return {std::nullopt, 1};
    return {static_cast<wchar_t>(utf8CodePoint(bytes, 0, length)), length};
  }
}

}  // namespace

std::wstring displayText(std::string_view bytes) {
  std::size_t unused = 0;
  return displayText(bytes, 0, unused);
}

std::wstring displayText(std::string_view bytes, std::size_t mark, std::size_t& markAt) {
  std::wstring out;
  std::mbstate_t state{};
  std::size_t at = 0;
  bool lastIsCharacter = false;  ///< out ends with a character, not an escape
  // Blanks at either end would not show: they are escaped, so that
  // "name " and "name" are told apart.
  std::size_t leadingEnd = std::min(bytes.find_first_not_of(' '), bytes.size());
  std::size_t trailingStart = bytes.find_last_not_of(' ') + 1;  // 0 when blanks alone
  markAt = 0;
  while (at < bytes.size()) {
    if (at <= mark) markAt = out.size();
    if (bytes[at] == ' ' && (at < leadingEnd || at >= trailingStart)) {
      appendEscaped(out, ' ');
      ++at;
      lastIsCharacter = false;
      continue;
    }
    if (bytes[at] == '\\') {
      // Doubled, so that a backslash typed before "x1B" never passes for
      // the escape of a byte.
      out += L"\\\\";
      ++at;
      lastIsCharacter = false;
      continue;
    }
    wchar_t c;
    std::size_t used = std::mbrtowc(&c, bytes.data() + at, bytes.size() - at, &state);
    if (used == 0 || used > bytes.size() - at) {
      // Not a character: escape its first byte and go on.
      appendEscaped(out, static_cast<unsigned char>(bytes[at]));
      state = std::mbstate_t{};
      ++at;
      lastIsCharacter = false;
      continue;
    }
    bool joiner = false;
    if (c == L'\u200D' && lastIsCharacter && !out.empty()) {
      wchar_t after = 0;
      std::mbstate_t ahead = state;
      std::size_t next = std::mbrtowc(&after, bytes.data() + at + used,
                                      bytes.size() - at - used, &ahead);
      if (next == 0 || next > bytes.size() - at - used) after = 0;
      joiner = joinsPictographs(static_cast<char32_t>(out.back()), U'\u200D',
                                static_cast<char32_t>(after));
    }
    if (!joiner && (!std::iswprint(static_cast<wint_t>(c)) || ::wcwidth(c) < 0 ||
                    mustBeEscaped(static_cast<char32_t>(c)))) {
      // A character that must not show as it is: every byte of it escaped.
      for (std::size_t i = 0; i < used; ++i)
        appendEscaped(out, static_cast<unsigned char>(bytes[at + i]));
      at += used;
      lastIsCharacter = false;
      continue;
    }
    // A mark joins the character before it where Unicode has one for both,
    // as names in decomposed form show best.
    std::optional<char32_t> joined;
    if (lastIsCharacter && !out.empty())
      joined = composedPair(static_cast<char32_t>(out.back()), static_cast<char32_t>(c));
    if (joined)
      out.back() = static_cast<wchar_t>(*joined);
    else
      out += c;
    lastIsCharacter = true;
    at += used;
  }
  if (mark >= bytes.size()) markAt = out.size();
  return out;
}

std::wstring labelText(std::string_view bytes) {
  std::wstring out;
  for (std::size_t at = 0; at < bytes.size();) {
    auto [c, length] = consoleCharacter(bytes.substr(at));
    if (c && (*c < 0x80 || localeCanShow(*c)) && !mustBeEscaped(static_cast<char32_t>(*c))) {
      out += *c;
    } else {
      for (std::size_t i = 0; i < length; ++i)
        appendEscaped(out, static_cast<unsigned char>(bytes[at + i]));
    }
    at += length;
  }
  return out;
}

int displayWidth(std::wstring_view text) {
  int width = 0;
  for (wchar_t c : text) width += columnsOf(c);
  return width;
}

std::wstring fitToColumns(std::wstring_view text, int columns) {
  if (displayWidth(text) <= columns) return std::wstring(text);
  if (columns <= 0) return {};
  std::wstring out;
  int width = 0;
  for (wchar_t c : text) {
    if (width + columnsOf(c) > columns - 1) break;
    out += c;
    width += columnsOf(c);
  }
  return out + ellipsis();
}

std::wstring tailInColumns(std::wstring_view text, int columns) {
  int width = 0;
  std::size_t start = text.size();
  while (start > 0 && width + columnsOf(text[start - 1]) <= columns) {
    width += columnsOf(text[start - 1]);
    --start;
  }
  return std::wstring(text.substr(start));
}

std::wstring fitFromLeft(std::wstring_view text, int columns) {
  if (displayWidth(text) <= columns) return std::wstring(text);
  if (columns <= 0) return {};
  return ellipsis() + tailInColumns(text, columns - 1);
}

std::wstring windowAround(std::wstring_view text, std::size_t cursor, int columns,
                          int& cursorColumn) {
  std::wstring_view before = text.substr(0, cursor), after = text.substr(cursor);
  const int beforeWidth = displayWidth(before);
  // The cursor's cell: the character under it, or the one after the text.
  const int cursorWidth = after.empty() ? 1 : std::max(columnsOf(after.front()), 1);
  cursorColumn = beforeWidth;
  if (displayWidth(text) + (after.empty() ? 1 : 0) <= columns) return std::wstring(text);
  // The start shows, the end is cut: the cursor stays left of the ellipsis.
  if (beforeWidth + cursorWidth <= columns - 1) return fitToColumns(text, columns);
  if (columns < 3) {  // no room for the marks
    std::wstring tail = tailInColumns(before, std::max(columns - 1, 0));
    cursorColumn = displayWidth(tail);
    return tail;
  }
  // Scrolled: an ellipsis in front, then what leads to the cursor, and after
  // it as much as fits, with an ellipsis where that is cut.
  const int afterMark = after.size() > 1 ? 1 : 0;
  std::wstring shownBefore =
      tailInColumns(before, std::max(columns - 1 - cursorWidth - afterMark, 0));
  const int used = 1 + displayWidth(shownBefore);
  cursorColumn = used;
  return ellipsis() + shownBefore + fitToColumns(after, columns - used);
}

std::vector<std::wstring> wrapToColumns(std::wstring_view text, int columns) {
  std::vector<std::wstring> rows(1);
  int width = 0;
  for (wchar_t c : text) {
    int w = columnsOf(c);
    // A mark of no width stays with the character before it.
    if (width + w > columns && width > 0 && w > 0) {
      rows.emplace_back();
      width = 0;
    }
    rows.back() += c;
    width += w;
  }
  return rows;
}
