#include "conversion/console_report.h"

#include <algorithm>
#include <cstring>

void printText(Console console, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), console.out);
  std::fflush(console.out);
}

void reportFileFailure(Console console, FailureCode code) {
  char digits[3] = {static_cast<char>('0' + code / 10 % 10), static_cast<char>('0' + code % 10),
                    '\0'};
  printText(console, "\n不具合発生 -- 指定されたファイルが存在しません\nerror code ");
  printText(console, digits);
  printText(console, "\n");
}

namespace {

// The transcript so far goes out first, so the two streams read in order
// where they share a console.
void reportOnErrorStream(Console console, std::string_view text) {
  std::fflush(console.out);
  std::fwrite(text.data(), 1, text.size(), console.err);
  std::fflush(console.err);
}

// The form of the standard perror, from the reason carried to here. Built
// on the stack: a report must not need memory.
void reportReason(Console console, const char* what, IoStatus why) {
  char line[512];
  int length = std::snprintf(line, sizeof line, "%s: %s\n", what, std::strerror(why.error()));
  if (length < 0) return;
  reportOnErrorStream(console, std::string_view(line, std::min<std::size_t>(length, sizeof line - 1)));
}

}  // namespace

void reportReadError(Console console, IoStatus why) { reportReason(console, "読み出しエラー", why); }

void reportWriteError(Console console, IoStatus why) {
  reportReason(console, "書き込みエラー", why);
}

void reportFileChanged(Console console) {
  reportOnErrorStream(console,
                      "ファイル変更検出 -- 読み出しの間にファイルの大きさが変わりました\n");
}

void reportMemoryUnavailable(Console console) {
  reportOnErrorStream(console, "メモリ不足 -- ファイルを読み込む領域を確保できません\n");
}
