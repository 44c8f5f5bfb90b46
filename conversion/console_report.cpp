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

// Lines are built on the stack: a report must not need memory.
constexpr std::size_t kLongestLine = 512;

// The transcript so far goes out first, so the two streams read in order
// where they share a console.
void reportOnErrorStream(Console console, std::string_view text) {
  std::fflush(console.out);
  std::fwrite(text.data(), 1, text.size(), console.err);
  std::fflush(console.err);
}

const char* describe(IoStatus failure) {
  if (failure.error() == IoStatus::kNotRegularFile) return "通常のファイルではありません";
  return std::strerror(failure.error());
}

template <typename... Values>
void reportFormatted(Console console, const char* format, Values... values) {
  char line[kLongestLine];
  int length = std::snprintf(line, sizeof line, format, values...);
  if (length < 0) return;
  reportOnErrorStream(console,
                      std::string_view(line, std::min<std::size_t>(length, sizeof line - 1)));
}

// The form of the standard perror, from the reason carried to here.
void reportReason(Console console, const char* what, IoStatus failure) {
  reportFormatted(console, "%s: %s\n", what, describe(failure));
}

}  // namespace

void reportOpenError(Console console, IoStatus failure) {
  reportReason(console, "オープンエラー", failure);
}

void reportReadError(Console console, IoStatus failure) { reportReason(console, "読み出しエラー", failure); }

void reportWriteError(Console console, IoStatus failure) {
  reportReason(console, "書き込みエラー", failure);
}

void reportSparseFileUnreserved(Console console) {
  reportOnErrorStream(console,
                      "書き込みエラー: このファイルシステムでは疎なファイルの領域を前もって確保"
                      "できないため、書き込みませんでした\n");
}

void reportFileReplaced(Console console) {
  reportOnErrorStream(console,
                      "ファイル差し替え検出 -- 最初に開いたファイルとは別のファイルに置き換えら"
                      "れました (どちらのファイルにも書き込んでいません)\n");
}

void reportFileChanged(Console console, ChangeSeen when) {
  reportOnErrorStream(console, when == ChangeSeen::WhileLoading
                                   ? "ファイル変更検出 -- 読み込みの間にほかのプログラムがファ"
                                     "イルを変更しました\n"
                                   : "ファイル変更検出 -- 読み込んだ後にほかのプログラムがファ"
                                     "イルを変更しました (書き込んでいません)\n");
}

void reportLengthChangedWhileWriting(Console console, std::uint64_t length) {
  reportFormatted(console,
                  "ファイル変更検出 -- 書き込みの間にほかのプログラムがファイルの長さを変えまし"
                  "た (先頭 %llu バイトは変換済み、それより後ろには触れていません)\n",
                  static_cast<unsigned long long>(length));
}

void reportFileRestored(Console console) {
  reportOnErrorStream(console,
                      "復元完了 -- 書き込んだ部分を元に戻しました。ファイルは変換前のままです\n");
}

void reportRestoreFailed(Console console, IoStatus failure, std::uint64_t convertedEnd) {
  reportFormatted(console,
                  "復元エラー: %s -- ファイルの先頭 %llu バイトまでに変換済みのデータが残って"
                  "います (それより後ろは変換前のまま)\n",
                  describe(failure), static_cast<unsigned long long>(convertedEnd));
}

void reportStorageUnconfirmed(Console console) {
  reportOnErrorStream(console,
                      "保存未確認 -- ファイルは変換済みのデータを保持していますが、保存を確認で"
                      "きませんでした (もう一度変換すると二重に変換されます)\n");
}

void reportMemoryUnavailable(Console console) {
  reportOnErrorStream(console, "メモリ不足 -- ファイルを読み込む領域を確保できません\n");
}
