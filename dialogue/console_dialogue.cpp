/*
 * Leads one run from the greeting to the final report. It reads the operation and, for adding, a
 * value, describes both to the file dialog, then passes the chosen path to the conversion. Each
 * step can end the run with its own failure code, and later steps rely on the answers checked
 * before them. The helpers build the texts, among them the line that tells what a value really
 * does to the bytes.
 */
#include "dialogue/console_dialogue.h"

#include <optional>
#include <string_view>

#include "conversion/console_report.h"
#include "conversion/convert_file.h"
#include "credits_settings.h"
#include "dialogue/answer_reader.h"
#include "platform/console.h"
#include "text/inert_text.h"

namespace {

constexpr std::string_view kBanner =
    "プログラム起動\n -- 内容：ファイルデータのビット単位での補数、及び加算減算 --\n\n";
constexpr std::string_view kOperationPrompt =
    "今回の処理を入力してください (0:補数, 1:加算減算)\n>> ";
constexpr std::string_view kValuePrompt = "加算減算する値を入力してください (-128 -> 128)\n>> ";
constexpr std::string_view kInvalidData = "error code 01\n無効データ -> 強制終了\n";
constexpr std::string_view kDialogTitle = "変換するファイルを指定";

// An empty setting counts as not set and is replaced by the given text.
std::string settingOr(std::string_view setting, std::string_view unset) {
  return std::string(setting.empty() ? unset : setting);
}

/// Asks one question; no value when the answer is unreadable.
std::optional<std::int32_t> ask(Console console, std::string_view prompt, std::FILE* input) {
  printText(console, prompt);
  std::optional<std::int32_t> answer = readAnswer(input);
  printText(console, "\n");
  return answer;
}

// Zero gets a plus as well, giving "+0"; negative numbers bring their own sign.
std::string signedText(std::int64_t value) {
  std::string text = std::to_string(value);
  if (value >= 0) text.insert(text.begin(), '+');
  return text;
}

/// The value as typed and, where only part of it acts on the bytes (its
/// value modulo 256), what it does: "+300 (+44)", "+256 (変化なし)".
std::string valueAsItActs(std::int32_t value) {
  // The remainder keeps the sign of the value: 300 gives 44, -300 gives -44, and 200 stays 200.
  std::int64_t acting = static_cast<std::int64_t>(value) % 256;
  // Has to come before the test for zero, so that a typed 0 reads "+0" without a remark, while 256
  // is marked as changing nothing.
  if (acting == value) return signedText(value);
  if (acting == 0) return signedText(value) + " (変化なし)";
  return signedText(value) + " (" + signedText(acting) + ")";
}

FailureCode invalidData(Console console) {
  printText(console, kInvalidData);
  return InvalidAnswer;
}

}  // namespace

// The value plays no part in the text for the complement.
FileDialogRequest fileDialogRequest(Operation operation, std::int32_t value) {
  FileDialogRequest request;
  request.title = kDialogTitle;
  request.operation = operation == Operation::Complement ? std::string("補数")
                                                         : "加算減算 " + valueAsItActs(value);
  request.filterName = "ALL FORMAT";
  request.filterPattern = "*.*";
  request.initialName = "*.*";
  request.pathLimit = 256;
  request.nameLimit = 63;
  return request;
}

std::string echoedName(const std::string& name, bool toTerminal) {
  return toTerminal ? inertText(name, kConsoleCharset) : name;
}

std::string creditsBlock() {
  return "作成：byteturn 開発チーム\n"
         "ホームページ：\n"
         "  " + settingOr(BYTETURN_HOME_PAGE, "(未公開)") + "\n"
         "ソフトウェア配布ページ：\n"
         "  " + settingOr(BYTETURN_DISTRIBUTION_PAGE, "(未公開)") + "\n"
         "連絡先メールアドレス：" + settingOr(BYTETURN_CONTACT_MAIL, "(未設定)") + "\n"
         "\n";
}

FailureCode runDialogue(std::FILE* input, FileDialog& dialog, FileAccess& files,
                        HeapInterface& memory, StateFolder& state, Console console) {
  printText(console, kBanner);
  printText(console, creditsBlock());

  std::optional<std::int32_t> operation = ask(console, kOperationPrompt, input);
  // End of input gives no value and is treated like any unreadable answer. Past this check the
  // number is 0 or 1, which the casts to Operation below depend on.
  if (!operation || (*operation != 0 && *operation != 1)) return invalidData(console);

  std::int32_t value = 0;
  // The complement needs no value, so the question is skipped and the next input line is left for
  // the dialog.
  if (*operation == static_cast<std::int32_t>(Operation::AddSubtract)) {
    std::optional<std::int32_t> answer = ask(console, kValuePrompt, input);
    // Every 32-bit number is accepted, also outside the range in the prompt, since it acts modulo
    // 256.
    if (!answer) return invalidData(console);
    value = *answer;
  }

  printText(console, kDialogTitle);
  printText(console, "\n");
  std::optional<FileChoice> choice =
      dialog.choose(fileDialogRequest(static_cast<Operation>(*operation), value));
  if (!choice) {
    // The cause is told before report 02. A cancelled dialog has an ok status and gets the report
    // alone.
    if (IoStatus failure = dialog.failure(); !failure.ok()) reportChoiceError(console, failure);
    reportFileFailure(console, NoFileChosen);
    return NoFileChosen;
  }
  // Only the echo may be escaped; the conversion below uses the path as chosen.
  printText(console, echoedName(choice->name, isTerminal(console.out)));
  printText(console, "\n\n");

  ConversionResult result = convertFile(choice->path, static_cast<Operation>(*operation), value,
                                        files, console, memory, state);
  // Nothing is printed here because the conversion has already reported its failure.
  if (!result) return result.failureCode;

  printText(console, "\n");
  printText(console, "変換終了\n");
  printText(console, "正常終了\n");
  return Converted;
}
