#include "file_dialog/stream_file_dialog.h"

#include <string>

#include "file_dialog/file_choice.h"
#include "platform/directory_listing.h"

namespace {

void discardRestOfLine(std::FILE* input) {
  int c;
  do c = std::getc(input);
  while (c != EOF && c != '\n');
}

/// The next line without its line feed, every other byte kept; no value at
/// end of input.
std::optional<std::string> readLine(std::FILE* input) {
  std::string line;
  int c = std::getc(input);
  if (c == EOF) return std::nullopt;
  while (c != EOF && c != '\n') {
    line += static_cast<char>(c);
    c = std::getc(input);
  }
  return line;
}

}  // namespace

StreamFileDialog::StreamFileDialog(std::FILE* input, std::FILE* prompt)
    : input_(input), prompt_(prompt) {}

std::optional<FileChoice> StreamFileDialog::choose(const FileDialogRequest& request) {
  discardRestOfLine(input_);
  if (prompt_ != nullptr) {
    std::string prompt = "ファイル名を入力してください (" + request.filterName + ": " +
                         request.filterPattern + ")\n>> ";
    std::fputs(prompt.c_str(), prompt_);
    std::fflush(prompt_);
  }
  std::optional<std::string> line = readLine(input_);
  // No file name holds a NUL byte; cutting the line there would name another file.
  if (!line || line->find('\0') != std::string::npos) return std::nullopt;
  // The line names the file byte for byte, blanks and all: trimming it
  // where the name with them is there would convert another file.
  std::string_view typed = *line;
  const std::string directory = currentDirectory();
  std::optional<FileChoice> exact = choiceFromTypedName(typed, directory, request);
  // A line that ends in CR LF (written on Windows) means the name without
  // its CR, but only while no file has the name with it.
  if (typed.ends_with('\r') && (!exact || nothingNamed(exact->path))) {
    typed.remove_suffix(1);
    exact = choiceFromTypedName(typed, directory, request);
  }
  // A line of blanks alone is nothing typed, as an empty one is.
  if (typed.find_first_not_of(" \t") == std::string_view::npos) return std::nullopt;
  // Blanks before the name, read as the terminal dialog reads them.
  std::string_view read = withStrayBlanksDropped(typed, [&](std::string_view text) {
    std::optional<FileChoice> named = choiceFromTypedName(text, directory, request);
    return named && !nothingNamed(named->path);
  });
  if (read.size() != typed.size()) exact = choiceFromTypedName(read, directory, request);
  return exact;
}
