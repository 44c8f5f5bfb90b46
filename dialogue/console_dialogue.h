#pragma once

#include <cstdio>
#include <string>

#include "conversion/console_report.h"
#include "conversion/data_buffer.h"
#include "conversion/failure_code.h"
#include "conversion/operation.h"
#include "file_dialog/file_dialog.h"
#include "platform/file_access.h"
#include "platform/state_folder.h"

/// The settings the dialogue hands to the open-file dialog, saying what
/// choosing will do: "補数", or "加算減算" and the signed value ("+5").
FileDialogRequest fileDialogRequest(Operation operation = Operation::Complement,
                                    std::int32_t value = 0);

/// The chosen name as the dialogue echoes it: for a person at a terminal
/// with every control, invisible and direction-changing character escaped
/// (as the dialog lists it), byte for byte when `toTerminal` is false, so
/// the transcript a script reads stays exact.
std::string echoedName(const std::string& name, bool toTerminal);

/// The credits block printed after the banner: six lines and an empty one.
std::string creditsBlock();

/// One whole run of the console dialogue: greets, asks for the operation and
/// the value on `input`, lets `dialog` choose the file, converts it through
/// `files` (its image from `memory`, its repair record in `state`), and
/// reports on `console`. Returns how the run ended, which is also its exit
/// status: Converted after the completion lines, otherwise the code of the
/// failure report printed.
FailureCode runDialogue(std::FILE* input, FileDialog& dialog, FileAccess& files,
                        HeapInterface& memory, StateFolder& state, Console console);
