/*
 * Builds the texts byteturn is expected to print, in UTF-8, for tests that compare whole outputs.
 * A transcript is put together in the order of a run: transcriptUntilDialog, the echoed name,
 * phasesThrough, then a completion or failure text. Messages for the error stream are separate
 * functions that take the varying cause or path. inConsoleCharset converts the result for a build
 * with another charset. The comparisons are exact, so each space and newline here counts.
 */
#include "tests/support/expected_texts.h"

#include <iconv.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace expected {

std::string banner() {
  return "プログラム起動\n -- 内容：ファイルデータのビット単位での補数、及び加算減算 --\n\n";
}

std::string credits() {
  return "作成：byteturn 開発チーム\nホームページ：\n  (未公開)\nソフトウェア配布ページ：\n"
         "  (未公開)\n連絡先メールアドレス：(未設定)\n\n";
}

std::string operationPrompt() { return "今回の処理を入力してください (0:補数, 1:加算減算)\n>> "; }

std::string valuePrompt() { return "加算減算する値を入力してください (-128 -> 128)\n>> "; }

std::string invalidData() { return "error code 01\n無効データ -> 強制終了\n"; }

std::string dialogTitleLine() { return "変換するファイルを指定\n"; }

// The wording is the same for every code, so the two digits alone tell the failures apart: 5 is
// printed as "05".
std::string fileFailure(int code) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%02d", code);
  return std::string("\n不具合発生 -- 指定されたファイルが存在しません\nerror code ") + digits +
         "\n";
}

// Gives the lines up to and including `last`, which must match a phase exactly: "temp data secure"
// yields two lines. An unknown name throws, so a misspelt phase cannot pass for a full transcript.
std::string phasesThrough(std::string_view last) {
  static const char* const kPhases[] = {"data size calculate", "temp data secure",
                                        "data for temp data area", "file reopen...OK",
                                        "file close", "data translation", "data write"};
  std::string lines;
  for (const char* phase : kPhases) {
    lines += std::string(phase) + "\n";
    if (last == phase) return lines;
  }
  throw std::invalid_argument("no such phase");
}

std::string allPhases() { return phasesThrough("data write"); }

std::string completion() { return "\n変換終了\n正常終了\n"; }

std::string choiceError(const std::string& reason) {
  return "ファイル選択エラー: " + reason + "\n";
}
std::string openError(const std::string& reason) { return "オープンエラー: " + reason + "\n"; }
std::string lookError(const std::string& reason) {
  return "ファイル情報取得エラー: " + reason + "\n";
}
std::string readError(const std::string& reason) { return "読み出しエラー: " + reason + "\n"; }
std::string writeError(const std::string& reason) { return "書き込みエラー: " + reason + "\n"; }

std::string sparseUnreserved() {
  return "書き込みエラー: このファイルシステムでは疎なファイルの領域を前もって確保できないため、"
         "書き込みませんでした\n";
}

std::string fileReplaced() {
  return "ファイル差し替え検出 -- 最初に開いたファイルとは別のファイルに置き換えられました "
         "(どちらのファイルにも書き込んでいません)\n";
}

std::string changedWhileLoading() {
  return "ファイル変更検出 -- 読み込みの間にほかのプログラムがファイルを変更しました\n";
}

std::string changedAfterLoading() {
  return "ファイル変更検出 -- 読み込んだ後にほかのプログラムがファイルを変更しました "
         "(書き込んでいません)\n";
}

// `what` selects the message by keyword, and `length` matters for "cut" alone, as the size the
// file was left with. Any other keyword throws.
std::string changedWhileWriting(std::string_view what, unsigned long long length) {
  if (what == "edited")
    return "ファイル変更検出 -- 書き込みの間にほかのプログラムがファイルを変更しました\n";
  if (what == "cut")
    return "ファイル変更検出 -- 書き込みの間にほかのプログラムがファイルを " +
           std::to_string(length) + " バイトに切り詰めました (長さはそのままにします)\n";
  if (what == "appended")
    return "ファイル変更検出 -- 書き込みの間にほかのプログラムがファイルの後ろに書き足しました "
           "(書き足された部分には触れていません)\n";
  if (what == "removed")
    return "ファイル変更検出 -- 書き込みの間にファイルが削除されたか、別の名前に移されました\n";
  if (what == "replaced")
    return "ファイル差し替え検出 -- 書き込みの間に、指定されたパスが別のファイルを指すようになり"
           "ました (そのファイルには書き込んでいません)\n";
  throw std::invalid_argument("no such change");
}

// `theirsKept` selects the text for a file that another program also changed: the written part was
// put back, the other program's changes stay.
std::string restored(bool theirsKept) {
  return theirsKept
             ? "復元完了 -- 書き込んだ部分を元に戻しました。ほかのプログラムが変えた部分はそのま"
               "まです\n"
             : "復元完了 -- 書き込んだ部分を元に戻しました。ファイルは変換前のままです\n";
}

std::string convertedBeforeEnding() {
  return "中断により終了します -- ファイルは全体を変換し終えています\n";
}

// `convertedEnd` counts bytes from the start of the file: those before it are still converted,
// those from it on are as they were.
std::string restoreFailed(const std::string& reason, unsigned long long convertedEnd) {
  return "復元エラー: " + reason + " -- ファイルの先頭 " + std::to_string(convertedEnd) +
         " バイトまでに変換済みのデータが残っています (それより後ろは変換前のまま)\n";
}

// The two endings give the user opposite advice: with true the next start undoes the conversion,
// with false converting again would apply it twice.
std::string storageUnconfirmed(bool putBackAtNextStart) {
  return "保存未確認 -- ファイルは変換済みのデータを保持していますが、保存を確認できませんでした " +
         std::string(putBackAtNextStart ? "(次回の起動で変換前に戻します)\n"
                                        : "(もう一度変換すると二重に変換されます)\n");
}

std::string memoryUnavailable() { return "メモリ不足 -- ファイルを読み込む領域を確保できません\n"; }

std::string recordUnavailable(const std::string& reason) {
  return "修復記録なし: " + reason +
         " -- 修復記録を書けないまま書き込みます。書き込みの途中で強制終了されると、次回の起動"
         "で元に戻せません\n";
}

std::string repaired(const std::string& path) {
  return "修復完了 -- 中断された変換を元に戻しました: " + path + "\n";
}

std::string recordMismatch(const std::string& recordPath) {
  return "修復見送り -- ファイルが修復記録と一致しません (置き換えられたか、ほかのプログラムが"
         "変更しました)。ファイルにも記録にも触れていません: " +
         recordPath + "\n";
}

std::string recordDamaged(const std::string& recordPath) {
  return "修復見送り -- 修復記録が壊れています。ファイルにも記録にも触れていません: " + recordPath +
         "\n";
}

std::string recordUnreadable(const std::string& reason, const std::string& recordPath) {
  return "修復見送り: " + reason + " -- 修復記録を読めません。ファイルにも記録にも触れていません: " +
         recordPath + "\n";
}

std::string recordsPassedOver(const std::string& folderPath) {
  return "修復見送り -- 状態フォルダーに自分のものではない修復記録があります。使わずに続けます: " +
         folderPath + "\n";
}

std::string repairFailed(const std::string& reason, const std::string& path) {
  return "修復エラー: " + reason +
         " -- 中断された変換を元に戻せませんでした。次回の起動でもう一度試みます: " + path + "\n";
}

std::string repairPending(const std::string& recordPath) {
  return "修復待ち -- このファイルには元に戻せていない変換の修復記録があります。記録が片づくまで"
         "変換しません: " +
         recordPath + "\n";
}

// A bare phrase without a newline, like heldByAnotherRun, so it can stand as the `reason` inside
// another message.
std::string notOwnAlone() {
  return "自分だけのものではありません (ほかのユーザーのもの、ほかのユーザーが書き込めるもの、"
         "またはシンボリックリンク)";
}

std::string heldByAnotherRun() { return "ほかのプログラムがロックしています (byteturn の別の実行など)"; }

std::string otherUsersRights() {
  return "権限エラー -- 起動したユーザーとは別のユーザーまたはグループの権限で動いています "
         "(setuid または setgid されたコピー)。何もせずに終了します\n";
}

std::string recordNotRemoved(const std::string& reason, const std::string& recordPath) {
  return "修復記録削除エラー: " + reason +
         " -- 変換は完了しましたが、このままでは次回の起動で元に戻されます。変換を残すには次の記録を"
         "削除してください: " +
         recordPath + "\n";
}

// The newline after each prompt is part of the output, since piped answers are not echoed.
// Operation 1 alone asks for a value, so its transcript has one prompt more.
std::string transcriptUntilDialog(int operation) {
  std::string text = banner() + credits() + operationPrompt() + "\n";
  if (operation == 1) text += valuePrompt() + "\n";
  return text + dialogTitleLine();
}

// Ends after the last phase line; the caller appends expected::completion() or fileFailure(). The
// name is put in as given.
std::string complementRunThrough(const std::string& name, std::string_view lastPhase) {
  return transcriptUntilDialog(0) + name + "\n\n" + phasesThrough(lastPhase);
}

}  // namespace expected

// Text that `charset` cannot express throws instead of being compared in part. There is no closing
// call to write out a shift state, so the charset must be one without such states, as CP932 is.
std::string inConsoleCharset(const std::string& utf8, const std::string& charset) {
  if (charset == "UTF-8") return utf8;
  iconv_t converter = iconv_open(charset.c_str(), "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open");
  // Twice the input and 16 bytes is ample for CP932, whose characters take at most two bytes. Were
  // it too small, iconv would fail and the function throw.
  std::vector<char> out(utf8.size() * 2 + 16);
  // iconv's parameter is not const, though it moves the pointer and leaves the text itself alone.
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  char* put = out.data();
  std::size_t outLeft = out.size();
  std::size_t done = iconv(converter, &in, &inLeft, &put, &outLeft);
  // Closed before the result is checked, so the converter is released on the throwing path too.
  iconv_close(converter);
  if (done == static_cast<std::size_t>(-1)) throw std::runtime_error("iconv");
  // iconv has moved `put` past the last byte written, so the unused rest of the buffer stays out.
  return std::string(out.data(), put);
}
