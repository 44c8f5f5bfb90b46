#pragma once

#include <cstdio>
#include <string>

#include "conversion/console_report.h"
#include "conversion/failure_code.h"
#include "file_dialog/file_dialog.h"
#include "platform/file_access.h"

/// The settings the dialogue hands to the open-file dialog.
FileDialogRequest fileDialogRequest();

/// The credits block printed after the banner: six lines and an empty one.
std::string creditsBlock();

/// One whole run of the console dialogue: greets, asks for the operation and
/// the value on `input`, lets `dialog` choose the file, converts it through
/// `files`, and reports on `console`. Returns how the run ended, which is
/// also its exit status: Completed after the completion lines, otherwise the
/// code of the failure report printed.
FailureCode runDialogue(std::FILE* input, FileDialog& dialog, FileAccess& files,
                        Console console = {});
