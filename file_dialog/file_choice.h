#pragma once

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
