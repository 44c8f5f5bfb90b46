#include <cstdio>

#include "dialogue/console_dialogue.h"
#include "platform/console.h"

// byteturn takes nothing from its command line or environment: every choice
// is made at the console or in the file dialog.
int main(int, char**) {
  prepareConsoleStreams();
  auto dialog = makePlatformFileDialog(stdin);
  return runDialogue(stdin, *dialog, platformFileAccess());
}
