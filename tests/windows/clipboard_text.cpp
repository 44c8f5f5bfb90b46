// Puts a text on the Windows clipboard, for the Windows tests under Wine:
// a name the test keyboard has no keys for is pasted into the dialog, never
// typed letter by letter.
//
//   clipboard_text <text>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

int main() {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr || count != 2) {
    std::fprintf(stderr, "usage: clipboard_text <text>\n");
    return 2;
  }
  const std::size_t bytes = (std::wcslen(arguments[1]) + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  void* place = memory != nullptr ? GlobalLock(memory) : nullptr;
  if (place == nullptr) {
    std::fprintf(stderr, "clipboard_text: no memory (%lu)\n", GetLastError());
    return 1;
  }
  std::memcpy(place, arguments[1], bytes);
  GlobalUnlock(memory);
  if (!OpenClipboard(nullptr) || !EmptyClipboard() ||
      SetClipboardData(CF_UNICODETEXT, memory) == nullptr) {
    std::fprintf(stderr, "clipboard_text: clipboard refused (%lu)\n", GetLastError());
    return 1;
  }
  CloseClipboard();
  return 0;
}
