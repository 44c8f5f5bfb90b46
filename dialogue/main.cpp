#include <cstdio>

#include "dialogue/command_line.h"
#include "dialogue/console_dialogue.h"
#include "platform/console.h"

// Every choice is made at the console or in the file dialog; the command line
// only asks for the help or the version.
int main(int argc, char** argv) {
  prepareConsoleStreams();
  if (std::optional<int> status = answerCommandLine(argc, argv)) return *status;
  auto dialog = makePlatformFileDialog(stdin);
  return runDialogue(stdin, *dialog, platformFileAccess());
}
