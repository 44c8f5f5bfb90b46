#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "file_dialog/file_dialog.h"

/// Turns a name typed in a dialog into a choice: a relative name is taken
/// from `directory`. No value when nothing was typed or the full path does
/// not fit the request's path limit; a name without directory that does not
/// fit its limit is cut at a character boundary (the path stays whole).
std::optional<FileChoice> choiceFromTypedName(std::string_view typed,
                                              const std::string& directory,
                                              const FileDialogRequest& request);

/// `typed` as both prompts read a name: as it was typed, blanks and all,
/// except that the blanks it starts with are dropped where `leads` says the
/// text with them leads to nothing and the text without them leads
/// somewhere (names a file; in the dialog's list, also starts the name of
/// an entry or is a pattern). So ` a.bin` takes ` a.bin` where that file is
/// there, and `a.bin` where only that one is. Blanks alone read as nothing
/// typed: empty.
std::string_view withStrayBlanksDropped(std::string_view typed,
                                        const std::function<bool(std::string_view)>& leads);
