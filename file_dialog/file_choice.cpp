/*
 * Turns typed text into a path and a name within the request's limits, and drops leading blanks
 * where the caller's test favours that.
 */
#include "file_dialog/file_choice.h"

#include "text/text_boundary.h"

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
  // One byte is held back, so a limit of 256 admits 255; longer paths are refused, whereas long
  // names are cut.
  if (choice.path.size() + 1 > request.pathLimit) return std::nullopt;

  std::string_view name = choice.path;
  name.remove_prefix(name.rfind('/') + 1);
  // Avoids unsigned wraparound when nameLimit is 0.
  std::size_t nameRoom = request.nameLimit > 0 ? request.nameLimit - 1 : 0;
  choice.name = name.substr(0, characterBoundaryAtOrBelow(name, nameRoom, kConsoleCharset));
  return choice;
}

std::string_view withStrayBlanksDropped(std::string_view typed,
                                        const std::function<bool(std::string_view)>& leads) {
  std::size_t start = typed.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  if (start == 0) return typed;
  std::string_view trimmed = typed.substr(start);
  // Text that passes as typed keeps its blanks, so names really starting with one stay reachable.
  return !leads(typed) && leads(trimmed) ? trimmed : typed;
}
