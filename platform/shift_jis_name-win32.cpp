#include "platform/shift_jis_name.h"

#include <windows.h>

#include <cstddef>
#include <cwchar>

namespace {

// The console texts are Shift_JIS, whatever the system's own code page.
constexpr UINT kShiftJis = 932;

/// One character (one unit, or a surrogate pair) in Shift_JIS, only where it
/// has a character of its own there: converted back it must be itself, so a
/// best fit (a yen sign written as a backslash, é as e) is refused.
bool appendShiftJis(std::string& out, const wchar_t* character, int units) {
  char bytes[8];
  BOOL lost = FALSE;
  int length = WideCharToMultiByte(kShiftJis, WC_NO_BEST_FIT_CHARS, character, units,
                                   bytes, sizeof bytes, nullptr, &lost);
  if (length <= 0 || lost) return false;
  wchar_t back[4];
  int backLength = MultiByteToWideChar(kShiftJis, MB_ERR_INVALID_CHARS, bytes, length,
                                       back, 4);
  if (backLength != units || std::wmemcmp(back, character, static_cast<std::size_t>(units)) != 0)
    return false;
  out.append(bytes, static_cast<std::size_t>(length));
  return true;
}

}  // namespace

std::string shiftJisName(std::wstring_view name) {
  std::string out;
  for (std::size_t at = 0; at < name.size();) {
    bool pair = at + 1 < name.size() && name[at] >= 0xD800 && name[at] <= 0xDBFF &&
                name[at + 1] >= 0xDC00 && name[at + 1] <= 0xDFFF;
    int units = pair ? 2 : 1;
    if (!appendShiftJis(out, name.data() + at, units)) out += "〓";
    at += static_cast<std::size_t>(units);
  }
  return out;
}
