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

std::string fileFailure(int code) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%02d", code);
  return std::string("\n不具合発生 -- 指定されたファイルが存在しません\nerror code ") + digits +
         "\n";
}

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

std::string transcriptUntilDialog(int operation) {
  std::string text = banner() + credits() + operationPrompt() + "\n";
  if (operation == 1) text += valuePrompt() + "\n";
  return text + dialogTitleLine();
}

}  // namespace expected

std::string inConsoleCharset(const std::string& utf8, const std::string& charset) {
  if (charset == "UTF-8") return utf8;
  iconv_t converter = iconv_open(charset.c_str(), "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open");
  std::vector<char> out(utf8.size() * 2 + 16);
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  char* put = out.data();
  std::size_t outLeft = out.size();
  std::size_t done = iconv(converter, &in, &inLeft, &put, &outLeft);
  iconv_close(converter);
  if (done == static_cast<std::size_t>(-1)) throw std::runtime_error("iconv");
  return std::string(out.data(), put);
}
