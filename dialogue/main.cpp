#include <cstdio>
#include <new>

#include "conversion/console_report.h"
#include "conversion/memory_reserve.h"
#include "conversion/repair_at_start.h"
#include "dialogue/command_line.h"
#include "dialogue/console_dialogue.h"
#include "platform/console.h"
#include "platform/process_rights.h"

// Every choice is made at the console or in the file dialog; the command line
// only asks for the help or the version.
int main(int argc, char** argv) {
  prepareConsoleStreams();
  // A setuid or setgid copy would convert files for anyone who starts it.
  if (!runsWithOwnRights()) {
    reportOtherUsersRights();
    return kOtherUsersRightsStatus;
  }
  if (!setAsideMemoryReserve()) {
    reportMemoryUnavailable();
    return NoMemory;
  }
  try {
    if (std::optional<int> status = answerCommandLine(argc, argv)) return *status;
    // A conversion cut short before is undone before anything is asked.
    repairInterruptedConversions(platformFileAccess(), platformStateFolder());
    auto dialog = makePlatformFileDialog(stdin);
    return runDialogue(stdin, *dialog, platformFileAccess());
  } catch (const std::bad_alloc&) {
    // Only the file image has a policy of its own; any other memory the run
    // cannot have ends it the same way. No file is being written then: the
    // write-back takes no memory once its first byte is out.
    reportMemoryUnavailable();
    return NoMemory;
  }
}
