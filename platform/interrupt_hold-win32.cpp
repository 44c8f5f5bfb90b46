#include "platform/interrupt_hold.h"

#include <windows.h>

#include <atomic>

// Console events arrive on a thread of their own. While a hold lasts, Ctrl+C
// and Ctrl+Break are noted and swallowed; closing the console, logging off
// or shutting down is made to wait until the hold ends.
namespace {

std::atomic<bool> gInterrupted{false};
HANDLE gHoldEnded = nullptr;

BOOL WINAPI holdConsoleEvent(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    gInterrupted = true;
    return TRUE;
  }
  WaitForSingleObject(gHoldEnded, INFINITE);
  return FALSE;  // now let the system end the process as it meant to
}

}  // namespace

struct InterruptHold::Saved {};

InterruptHold::InterruptHold() {
  gInterrupted = false;
  gHoldEnded = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(holdConsoleEvent, TRUE);
}

InterruptHold::~InterruptHold() {
  SetConsoleCtrlHandler(holdConsoleEvent, FALSE);
  SetEvent(gHoldEnded);
  // The interrupt now takes the effect it would have had.
  if (gInterrupted) ExitProcess(STATUS_CONTROL_C_EXIT);
}
