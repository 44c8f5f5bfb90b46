#include "file_dialog/file_dialog.h"

#include "file_dialog/stream_file_dialog.h"
#include "platform/console.h"
#include "file_dialog/terminal_file_dialog.h"

// Typed answers from a terminal mean a person is there to browse; from a pipe
// or file, the name is the next line.
std::unique_ptr<FileDialog> makePlatformFileDialog(std::FILE* input) {
  if (isTerminal(input)) return std::make_unique<TerminalFileDialog>(input);
  return std::make_unique<StreamFileDialog>(input);
}
