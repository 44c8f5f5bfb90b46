/*
 * Makes the platform's dialog a stream-based one, told whether `input` is a terminal.
 */
#include "platform/file_dialog.h"

#include "platform/stream_file_dialog.h"
#include "platform/terminal.h"

std::unique_ptr<FileDialog> makePlatformFileDialog(std::FILE* input) {
  return std::make_unique<StreamFileDialog>(input, isTerminal(input));
}
