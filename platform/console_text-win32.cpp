#include "platform/console_text.h"

#include <windows.h>

#include <cstddef>
#include <cwchar>

namespace {

/// One character (one unit, or a surrogate pair) in the console's charset,
/// only where it has a character of its own there: converted back it must
/// be itself, so a best fit (a yen sign written as a backslash, é as e) and
/// the replacement a lone surrogate gets in UTF-8 are refused.
bool appendInConsoleCharset(std::string& out, const wchar_t* character, int units) {
  // Shift_JIS is told not to fit and asked what it lost; UTF-8 takes
  // neither (the call refuses them), and the way back tells all the same.
  const bool shiftJis = kConsoleCharset == ConsoleCharset::Cp932;
  char bytes[8];
  BOOL lost = FALSE;
  int length = WideCharToMultiByte(kConsoleCodePage, shiftJis ? WC_NO_BEST_FIT_CHARS : 0,
                                   character, units, bytes, sizeof bytes, nullptr,
                                   shiftJis ? &lost : nullptr);
  if (length <= 0 || lost) return false;
  wchar_t back[4];
  int backLength = MultiByteToWideChar(kConsoleCodePage, MB_ERR_INVALID_CHARS, bytes, length,
                                       back, 4);
  if (backLength != units || std::wmemcmp(back, character, static_cast<std::size_t>(units)) != 0)
    return false;
  out.append(bytes, static_cast<std::size_t>(length));
  return true;
}

}  // namespace

std::string consoleText(std::wstring_view name) {
  std::string out;
  for (std::size_t at = 0; at < name.size();) {
    bool pair = at + 1 < name.size() && name[at] >= 0xD800 && name[at] <= 0xDBFF &&
                name[at + 1] >= 0xDC00 && name[at + 1] <= 0xDFFF;
    int units = pair ? 2 : 1;
    if (!appendInConsoleCharset(out, name.data() + at, units)) out += "〓";
    at += static_cast<std::size_t>(units);
  }
  return out;
}

std::wstring windowText(std::string_view text) {
  if (text.empty()) return {};
  int length = MultiByteToWideChar(kConsoleCodePage, 0, text.data(),
                                   static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(kConsoleCodePage, 0, text.data(), static_cast<int>(text.size()),
                      wide.data(), length);
  return wide;
}
