#include "conversion/console_report.h"

#include <cerrno>
#include <cstdio>

void printText(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void reportFileFailure(int code) {
  char digits[3] = {static_cast<char>('0' + code / 10 % 10), static_cast<char>('0' + code % 10),
                    '\0'};
  printText("\n不具合発生 -- 指定されたファイルが存在しません\nerror code ");
  printText(digits);
  printText("\n");
}

namespace {

void reportOnStandardError(const char* text) {
  std::fflush(stdout);
  std::fputs(text, stderr);
  std::fflush(stderr);
}

// Keeps errno across the flush: the report is about the failure before it.
void reportErrno(const char* what) {
  int reason = errno;
  std::fflush(stdout);
  errno = reason;
  std::perror(what);
}

}  // namespace

void reportReadError() { reportErrno("読み出しエラー"); }

void reportWriteError() { reportErrno("書き込みエラー"); }

void reportFileChanged() {
  reportOnStandardError("ファイル変更検出 -- 読み出しの間にファイルの大きさが変わりました\n");
}

void reportMemoryUnavailable() {
  reportOnStandardError("メモリ不足 -- ファイルを読み込む領域を確保できません\n");
}
