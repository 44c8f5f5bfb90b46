#include "file_dialog/display_text.h"

#include <climits>
#include <cwchar>
#include <cwctype>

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

/// The ellipsis where the locale can show it, else a tilde.
wchar_t ellipsis() {
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  return std::wcrtomb(bytes, L'\u2026', &state) == static_cast<std::size_t>(-1) ? L'~'
                                                                                 : L'\u2026';
}

}  // namespace

std::wstring displayText(std::string_view bytes) {
  std::wstring out;
  std::mbstate_t state{};
  std::size_t at = 0;
  while (at < bytes.size()) {
    wchar_t c;
    std::size_t used = std::mbrtowc(&c, bytes.data() + at, bytes.size() - at, &state);
    if (used == 0 || used > bytes.size() - at || !std::iswprint(static_cast<wint_t>(c)) ||
        ::wcwidth(c) < 0) {
      // Not a character that can be shown: escape its first byte and go on.
      appendEscaped(out, static_cast<unsigned char>(bytes[at]));
      state = std::mbstate_t{};
      ++at;
      continue;
    }
    out += c;
    at += used;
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
