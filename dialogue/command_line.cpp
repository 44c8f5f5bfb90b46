/*
 * Decides how to answer the command line and writes that answer. The decision is a pure function
 * from arguments to a reply holding text and status, so it can be tested without capturing any
 * stream. The outer function drops the program's name, asks for the reply, and either hands
 * control back for the dialogue or writes the texts and returns the status.
 */
#include "dialogue/command_line.h"

#include <cstdio>
#include <string_view>

#include "platform/console.h"

namespace {

// Used inside the one-line usage error, so it must not contain a line break.
constexpr std::string_view kUsage = "byteturn [-h | --help | --version]";

constexpr std::string_view kHelp =
    "使い方: byteturn [-h | --help | --version]\n"
    "Usage:  byteturn [-h | --help | --version]\n"
    "\n"
    "ファイルを一つ選び、その場で1バイトずつ書き換えます: 全バイトの補数 (0)、\n"
    "または全バイトへの値の加算減算 (1、256 を法とする)。引数なしで起動し、\n"
    "処理と値をコンソールで答え、ファイルをダイアログで選びます。\n"
    "バックアップは作りません。まずコピーで試してください。\n"
    "\n"
    "Rewrites one chosen file in place, byte by byte: the complement of every\n"
    "byte (0), or a signed value added to every byte modulo 256 (1). Start it\n"
    "without arguments, answer the operation and the value at the console, and\n"
    "choose the file in the dialog. There is no backup: try it on a copy first.\n"
    "\n"
    "  -h, --help     この説明を表示する / show this help\n"
    "      --version  版と文字コードを表示する / show the version and the console charset\n"
    "\n"
#ifdef _WIN32
    // The file is always chosen in the system's dialog, answers piped or not.
    "例 / examples (answers piped in; the file is then chosen in the dialog):\n"
    "  echo 1 5| byteturn    5 を加算 / add 5\n"
    "  echo 1 -5| byteturn   元に戻す / undo it\n"
    "  echo 0| byteturn      補数 / complement (二度で元どおり / twice undoes it)\n"
#else
    "例 / examples (answers piped in, the file name on the last line):\n"
    "  printf '1\\n5\\ncopy.bin\\n'  | byteturn   5 を加算 / add 5\n"
    "  printf '1\\n-5\\ncopy.bin\\n' | byteturn   元に戻す / undo it\n"
    "  printf '0\\ncopy.bin\\n'     | byteturn   補数 / complement (二度で元どおり / twice undoes it)\n"
#endif
    "\n"
    "終了状態 / exit status: 0 正常終了 / converted, 1-5 error code 01-05,\n"
    "  6 メモリ不足 / out of memory, 64 引数の誤り / bad argument,\n"
#ifdef _WIN32
    "  74 出力できない / help or version not written\n"
#else
    "  74 出力できない / help or version not written,\n"
    "  77 他人の権限で起動 / run with another user's rights (setuid/setgid)\n"
#endif
    "詳しくは / more: man byteturn (Windows: README.txt)\n";

// Any charset other than Cp932 is reported as UTF-8, so a further charset would need its own
// branch here.
constexpr std::string_view charsetName() {
  return kConsoleCharset == ConsoleCharset::Cp932 ? "CP932" : "UTF-8";
}

/// `argument` fit for one line of a report: control bytes become '?'.
std::string printable(std::string_view argument) {
  std::string text(argument);
  // The cast matters where char is signed: the bytes of UTF-8 text from 0x80 up would be negative
  // there, pass the test against 0x20 and turn into '?'.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return text;
}

// Empty text succeeds without touching the stream, so a usage error, which has nothing for
// standard output, cannot fail on it.
bool writeAll(std::FILE* stream, const std::string& text) {
  if (text.empty()) return true;
  bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  // The flush comes first in the condition so that it runs even after a short write. Buffered text
  // may meet its error, such as a full disk, only here.
  return std::fflush(stream) == 0 && written;
}

}  // namespace

CommandLineReply replyToCommandLine(std::span<const char* const> arguments) {
  CommandLineReply reply;
  if (arguments.empty()) {
    reply.runDialogue = true;
    return reply;
  }
  std::string_view first = arguments[0];
  if (arguments.size() == 1 && (first == "-h" || first == "--help")) {
    reply.out = kHelp;
  } else if (arguments.size() == 1 && first == "--version") {
    // The version macro has to be a string literal, because it is joined to its neighbours by
    // literal concatenation.
    reply.out = "byteturn " BYTETURN_VERSION " (console charset " + std::string(charsetName()) +
                ")\n";
  } else {
    // A known option gets here only with something after it, since alone it was answered above;
    // that makes arguments[1] valid. "--help data.bin" names data.bin, and so does "data.bin
    // --help".
    std::string_view refused = first == "-h" || first == "--help" || first == "--version"
                                   ? std::string_view(arguments[1])
                                   : first;
    reply.err = "byteturn: 引数は使えません / unknown argument '" + printable(refused) +
                "' -- usage: " + std::string(kUsage) + "\n";
    reply.exitStatus = kUsageStatus;
  }
  return reply;
}

std::optional<int> answerCommandLine(int argc, const char* const* argv) {
  std::span<const char* const> arguments(argv, static_cast<std::size_t>(argc));
  // With argc 0 there is no program name to drop, and subspan(1) on an empty span would be
  // undefined.
  CommandLineReply reply = replyToCommandLine(arguments.subspan(arguments.empty() ? 0 : 1));
  if (reply.runDialogue) return std::nullopt;
  if (!writeAll(stdout, reply.out)) {
    std::perror("書き込みエラー");
    return kOutputFailedStatus;
  }
  // The status already tells of the refusal, so it is returned whether or not this text could be
  // written.
  writeAll(stderr, reply.err);
  return reply.exitStatus;
}
