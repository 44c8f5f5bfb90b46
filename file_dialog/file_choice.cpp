#include "file_dialog/file_choice.h"

#include "file_dialog/text_boundary.h"

std::optional<FileChoice> choiceFromTypedName(std::string_view typed,
                                              const std::string& directory,
                                              const FileDialogRequest& request) {
  if (typed.empty()) return std::nullopt;

  FileChoice choice;
  if (typed.front() == '/') {
    choice.path = typed;
  } else {
    choice.path = directory;
    if (choice.path.empty() || choice.path.back() != '/') choice.path += '/';
    choice.path += typed;
  }
  if (choice.path.size() + 1 > request.pathLimit) return std::nullopt;

  std::string_view name = choice.path;
  name.remove_prefix(name.rfind('/') + 1);
  std::size_t nameRoom = request.nameLimit > 0 ? request.nameLimit - 1 : 0;
  choice.name = name.substr(0, characterBoundaryAtOrBelow(name, nameRoom, kConsoleCharset));
  return choice;
}
