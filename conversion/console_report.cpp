/*
 * Turns the outcomes of a run into console text, mostly Japanese. The transcript and the numbered
 * failure report go to the output stream; the causes go to the error stream, and all of those pass
 * through reportOnErrorStream, which keeps the two in order. Fixed messages are handed over as
 * literals, messages with a reason or a number are formatted into a bounded stack line, and
 * messages that name a path are built in a std::string. Reasons come from describe, so a status
 * reads the same in whichever message it appears.
 */
#include "conversion/console_report.h"

#include <algorithm>

#include "platform/error_text.h"

#include "platform/console.h"
#include "text/inert_text.h"

// The test is on stderr alone: sending the transcript to a file leaves the progress visible, while
// redirecting stderr turns it off.
Console standardConsole() { return {stdout, stderr, isTerminal(stderr) ? stderr : nullptr}; }

// Writes by length, so the text needs no terminator and a percent sign in it has no special
// meaning.
void printText(Console console, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), console.out);
  std::fflush(console.out);
}

void reportFileFailure(Console console, FailureCode code) {
  // Keeps the last two decimal digits with a leading zero: 7 gives "07" and 12 gives "12". The
  // terminator is needed because printText takes the length from it.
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

// Conditions that IoStatus has its own constants for are matched first; errorText is asked only
// about what is left. A new constant of that kind needs its own line here, ahead of the fallback.
const char* describe(IoStatus failure) {
  if (failure.error() == IoStatus::kNotRegularFile) return "通常のファイルではありません";
  if (failure.error() == IoStatus::kSharingViolation) return "ほかのプログラムが使用中です (共有違反)";
  if (failure.error() == IoStatus::kNotOwnAlone)
    return "自分だけのものではありません (ほかのユーザーのもの、ほかのユーザーが書き込める"
           "もの、またはシンボリックリンク)";
  if (failure.error() == IoStatus::kHeldByAnotherRun)
    return "ほかのプログラムがロックしています (byteturn の別の実行など)";
  if (failure.error() == IoStatus::kNameRewritten)
    return "名前の末尾がピリオドか空白です (Windows はそれを除いた名前のファイルを開きます)";
  return errorText(failure.error());
}

// The arguments must match the format by hand, since it arrives as a plain pointer. That is why
// callers cast 64-bit counts to unsigned long long for %llu.
template <typename... Values>
void reportFormatted(Console console, const char* format, Values... values) {
  char line[kLongestLine];
  int length = std::snprintf(line, sizeof line, format, values...);
  // Must come before the length is used as a size: a negative value would turn into a huge one,
  // and the cap below would then send out 511 bytes of a line that was never properly filled.
  if (length < 0) return;
  // snprintf returns the length the full text would have had, not what fitted. A 600-byte message
  // therefore goes out as its first 511 bytes; without the cap the view would run past the array.
  reportOnErrorStream(console,
                      std::string_view(line, std::min<std::size_t>(length, sizeof line - 1)));
}

// The form of the standard perror, from the reason carried to here.
void reportReason(Console console, const char* what, IoStatus failure) {
  reportFormatted(console, "%s: %s\n", what, describe(failure));
}

}  // namespace

// Gives only the cause. The conversion follows it with reportFileFailure, which puts the numbered
// report on the output stream.
void reportOpenError(Console console, IoStatus failure) {
  reportReason(console, "オープンエラー", failure);
}

void reportLookError(Console console, IoStatus failure) {
  reportReason(console, "ファイル情報取得エラー", failure);
}

void reportReadError(Console console, IoStatus failure) { reportReason(console, "読み出しエラー", failure); }

void reportChoiceError(Console console, IoStatus failure) {
  reportReason(console, "ファイル選択エラー", failure);
}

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

// The two texts differ in more than timing: only the one for a change after loading adds that
// nothing was written.
void reportFileChanged(Console console, ChangeSeen when) {
  reportOnErrorStream(console, when == ChangeSeen::WhileLoading
                                   ? "ファイル変更検出 -- 読み込みの間にほかのプログラムがファ"
                                     "イルを変更しました\n"
                                   : "ファイル変更検出 -- 読み込んだ後にほかのプログラムがファ"
                                     "イルを変更しました (書き込んでいません)\n");
}

// Only Cut uses the length, so the other kinds can leave it at its default of 0. There is no
// default branch: a new kind of change prints nothing until it gets a case here.
void reportChangedWhileWriting(Console console, WriteChange change, std::uint64_t length) {
  switch (change) {
    case WriteChange::Edited:
      reportOnErrorStream(console, "ファイル変更検出 -- 書き込みの間にほかのプログラムがファイルを"
                                   "変更しました\n");
      break;
    case WriteChange::Cut:
      // The one case that carries a number, so it is formatted while the others are sent as they
      // stand.
      reportFormatted(console,
                      "ファイル変更検出 -- 書き込みの間にほかのプログラムがファイルを %llu バイト"
                      "に切り詰めました (長さはそのままにします)\n",
                      static_cast<unsigned long long>(length));
      break;
    case WriteChange::Appended:
      reportOnErrorStream(console, "ファイル変更検出 -- 書き込みの間にほかのプログラムがファイルの"
                                   "後ろに書き足しました (書き足された部分には触れていません)\n");
      break;
    case WriteChange::Removed:
      reportOnErrorStream(console, "ファイル変更検出 -- 書き込みの間にファイルが削除されたか、別の"
                                   "名前に移されました\n");
      break;
    case WriteChange::Replaced:
      reportOnErrorStream(console, "ファイル差し替え検出 -- 書き込みの間に、指定されたパスが別の"
                                   "ファイルを指すようになりました (そのファイルには書き込んでい"
                                   "ません)\n");
      break;
  }
}

void reportUnheld(Console console, IoStatus failure) {
  reportFormatted(console,
                  "ロックなし: %s -- このファイルシステムではファイルをロックできないため、ほかの"
                  "実行を締め出さないまま続けます\n",
                  describe(failure));
}

void reportFinishingBeforeEnding(Console console) {
  reportOnErrorStream(console,
                      "中断を受け付けました -- ファイルを書き終えてから終了します\n");
}

// Both endings say that the written part was put back; only without another program's bytes may
// the text claim that the file is as it was before the conversion.
void reportFileRestored(Console console, bool theirsKept) {
  reportOnErrorStream(console,
                      theirsKept ? "復元完了 -- 書き込んだ部分を元に戻しました。ほかのプログラム"
                                   "が変えた部分はそのままです\n"
                                 : "復元完了 -- 書き込んだ部分を元に戻しました。ファイルは変換前"
                                   "のままです\n");
}

void reportConvertedBeforeEnding(Console console) {
  reportOnErrorStream(console,
                      "中断により終了します -- ファイルは全体を変換し終えています\n");
}

// The count is an upper bound, not an amount of converted data: with 4096, converted bytes may lie
// anywhere in the first 4096, and those from offset 4096 on are unchanged.
void reportRestoreFailed(Console console, IoStatus failure, std::uint64_t convertedEnd) {
  reportFormatted(console,
                  "復元エラー: %s -- ファイルの先頭 %llu バイトまでに変換済みのデータが残って"
                  "います (それより後ろは変換前のまま)\n",
                  describe(failure), static_cast<unsigned long long>(convertedEnd));
}

// The flag decides which advice is given, and the two are opposites: either the next start undoes
// the conversion, or the user is warned that a second run would convert the converted data again.
// It must therefore reflect whether a record was really kept.
void reportStorageUnconfirmed(Console console, bool putBackAtNextStart) {
  reportOnErrorStream(console,
                      putBackAtNextStart
                          ? "保存未確認 -- ファイルは変換済みのデータを保持していますが、保存を確認"
                            "できませんでした (次回の起動で変換前に戻します)\n"
                          : "保存未確認 -- ファイルは変換済みのデータを保持していますが、保存を確認"
                            "できませんでした (もう一度変換すると二重に変換されます)\n");
}

// A literal sent straight to the stream, with no string built, because this is called when memory
// has just run out.
void reportMemoryUnavailable(Console console) {
  reportOnErrorStream(console, "メモリ不足 -- ファイルを読み込む領域を確保できません\n");
}

void reportOtherUsersRights(Console console) {
  reportOnErrorStream(console,
                      "権限エラー -- 起動したユーザーとは別のユーザーまたはグループの権限で動いて"
                      "います (setuid または setgid されたコピー)。何もせずに終了します\n");
}

namespace {

/// A path as the console should show it: in the console's bytes, and on a
/// terminal with its control characters made harmless, as the echoed name is.
std::string shownPath(Console console, const std::string& path) {
  // Converted first, because inertText is told to read the text in the console's character set.
  // The terminal test is on the error stream, where these lines go; when that is redirected,
  // control characters stay in the path.
  std::string text = pathAsConsoleText(path);
  return isTerminal(console.err) ? inertText(text, kConsoleCharset) : text;
}

// These lines name paths of any length, so they are built in memory; they are
// written only where memory can be had (at the start, or after the write).
void reportWithPath(Console console, const char* before, IoStatus failure, const char* after,
                    const std::string& path) {
  // The parts are heading, optional reason, explanation, path. Callers without a cause pass a
  // default IoStatus() so that no reason is added. The path is appended, not formatted, so it is
  // neither cut at the stack line's limit nor read for percent signs.
  std::string line = before;
  if (!failure.ok()) line += std::string(": ") + describe(failure);
  line += after;
  line += shownPath(console, path);
  line += "\n";
  reportOnErrorStream(console, line);
}

}  // namespace

// Names no path, so unlike its neighbours it can use the stack line and needs no string of its
// own.
void reportRecordUnavailable(Console console, IoStatus failure) {
  reportFormatted(console,
                  "修復記録なし: %s -- 修復記録を書けないまま書き込みます。書き込みの途中で強制"
                  "終了されると、次回の起動で元に戻せません\n",
                  describe(failure));
}

// The path shown is the record's, not the converted file's, because the message asks the user to
// delete that record to keep the conversion.
void reportRecordNotRemoved(Console console, IoStatus failure, const std::string& recordPath) {
  reportWithPath(console, "修復記録削除エラー", failure,
                 " -- 変換は完了しましたが、このままでは次回の起動で元に戻されます。変換を残す"
                 "には次の記録を削除してください: ",
                 recordPath);
}

void reportRepaired(Console console, const std::string& path) {
  reportWithPath(console, "修復完了", IoStatus(), " -- 中断された変換を元に戻しました: ",
                 path);
}

// Shares its heading with the unreadable, damaged and passed-over reports; only the explanation
// after it tells them apart. No status is passed, since a mismatch is a finding and not a failed
// call.
void reportRecordMismatch(Console console, const std::string& recordPath) {
  reportWithPath(console, "修復見送り", IoStatus(),
                 " -- ファイルが修復記録と一致しません (置き換えられたか、ほかのプログラムが変"
                 "更しました)。ファイルにも記録にも触れていません: ",
                 recordPath);
}

void reportRecordUnreadable(Console console, IoStatus failure, const std::string& recordPath) {
  reportWithPath(console, "修復見送り", failure,
                 " -- 修復記録を読めません。ファイルにも記録にも触れていません: ", recordPath);
}

// Shows the path of the file itself, where the reports about a record show the record's path.
void reportRepairFailed(Console console, IoStatus failure, const std::string& path) {
  reportWithPath(console, "修復エラー", failure,
                 " -- 中断された変換を元に戻せませんでした。次回の起動でもう一度試みます: ",
                 path);
}

void reportRecordsPassedOver(Console console, const std::string& folderPath) {
  reportWithPath(console, "修復見送り", IoStatus(),
                 " -- 状態フォルダーに自分のものではない修復記録があります。使わずに続けます: ",
                 folderPath);
}

// The path is that of the record standing in the way, so the user can see what has to be settled
// before the file can be converted.
void reportRepairPending(Console console, const std::string& recordPath) {
  reportWithPath(console, "修復待ち", IoStatus(),
                 " -- このファイルには元に戻せていない変換の修復記録があります。記録が片づくまで"
                 "変換しません: ",
                 recordPath);
}

void reportRecordDamaged(Console console, const std::string& recordPath) {
  reportWithPath(console, "修復見送り", IoStatus(),
                 " -- 修復記録が壊れています。ファイルにも記録にも触れていません: ", recordPath);
}

// Has the same heading as reportRecordNotRemoved but the opposite state of the file: here it holds
// its old bytes, there the converted ones. Swapping the two would tell the user to delete a record
// for the wrong reason.
void reportRepairedRecordLeft(Console console, IoStatus failure, const std::string& recordPath) {
  reportWithPath(console, "修復記録削除エラー", failure,
                 " -- ファイルは元に戻しましたが、記録を削除できません (次回の起動でもう一度確か"
                 "めます): ",
                 recordPath);
}
