// Shows arbitrary name bytes as the dialogs do, under a UTF-8 locale and the
// C locale: no control character ever reaches the screen, and the shortened
// forms stay within their columns.
// Input: one byte of columns, then the name.

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <string>
#include <string_view>

#include "file_dialog/display_text.h"
#include "fuzz/fuzz_check.h"

namespace {

/// C0, DEL and C1: what a terminal takes as a command rather than a glyph.
bool isControl(wchar_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

void checkShown(std::string_view name, int columns) {
  std::wstring shown = displayText(name);
  for (wchar_t c : shown) check(!isControl(c), "a shown name holds no control character");
  check(shown.empty() == name.empty(), "every byte of a name shows as something");

  std::wstring fitted = fitToColumns(shown, columns);
  check(displayWidth(fitted) <= columns, "a fitted name stays within its columns");
  if (displayWidth(shown) <= columns) {
    check(fitted == shown, "a name that fits is shown whole");
  } else if (!fitted.empty()) {
    std::wstring_view kept = std::wstring_view(fitted).substr(0, fitted.size() - 1);
    check(std::wstring_view(shown).starts_with(kept),
          "a shortened name is its beginning and an ellipsis");
  }

  std::wstring tail = tailInColumns(shown, columns);
  check(displayWidth(tail) <= columns, "the end of a name stays within its columns");
  check(std::wstring_view(shown).ends_with(tail), "the end of a name is its end");
}

void useLocale(const char* name) {
  check(std::setlocale(LC_ALL, name) != nullptr, "the locale is available");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  int columns = data[0] % 81;
  std::string_view name(reinterpret_cast<const char*>(data + 1), size - 1);

  useLocale("C.UTF-8");
  checkShown(name, columns);
  useLocale("C");
  checkShown(name, columns);
  return 0;
}
