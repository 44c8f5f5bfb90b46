#include <cstdio>
#include <new>

#include "conversion/console_report.h"
#include "conversion/data_buffer.h"
#include "conversion/memory_reserve.h"
#include "conversion/repair_at_start.h"
#include "dialogue/command_line.h"
#include "dialogue/console_dialogue.h"
#include "platform/console.h"
#include "platform/file_access.h"
#include "platform/process_rights.h"
#include "platform/state_folder.h"

// Every choice is made at the console or in the file dialog; the command line
// only asks for the help or the version.
int main(int argc, char** argv) {
  prepareConsoleStreams();
  // The platform's parts are taken here and handed down to all that uses
  // them.
  const Console console = standardConsole();
  // A setuid or setgid copy would convert files for anyone who starts it.
  if (!runsWithOwnRights()) {
    reportOtherUsersRights(console);
    return kOtherUsersRightsStatus;
  }
  if (!setAsideMemoryReserve()) {
    reportMemoryUnavailable(console);
    return NoMemory;
  }
  try {
    if (std::optional<int> status = answerCommandLine(argc, argv)) return *status;
    FileAccess& files = platformFileAccess();
    StateFolder& state = platformStateFolder();
    // A conversion cut short before is undone before anything is asked.
    repairInterruptedConversions(files, state, console);
    auto dialog = makePlatformFileDialog(stdin);
    return runDialogue(stdin, *dialog, files, systemHeap(), state, console);
  } catch (const std::bad_alloc&) {
    // Only the file image has a policy of its own; any other memory the run
    // cannot have ends it the same way. No file is being written then: the
    // write-back takes no memory once its first byte is out.
    reportMemoryUnavailable(console);
    return NoMemory;
  }
}
