#include "platform/interrupt_hold.h"

#include <windows.h>

#include "platform/console.h"

// Console events arrive on a thread of their own, at any moment. One handler
// takes them all from start-up on, and is never removed: the system's
// dispatcher holds its lock while a handler runs, so changing the list then
// would wait for a handler that waits for us.
//
// Outside a hold an event ends the program at once with the status Ctrl+C
// gives, as the system's own handler does (Wine's ends it with 0, which
// would read as success). During a hold it is noted: Ctrl+C and Ctrl+Break
// are swallowed, and closing the console, logging off or shutting down is
// kept waiting, because the system ends the program as soon as the handler
// returns. When the hold ends, the file closed, the program ends.
namespace {

/// Ends the program with the status the system's own handler gives, the
/// user's console as it was before. Without the C runtime's exit: every text
/// is flushed as it is written, and that exit, run from the event's thread,
/// would write again the text the main thread was flushing at that moment
/// (or wait for ever on the stream it holds).
[[noreturn]] void endOnConsoleEvent() {
  restoreConsole();
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  for (;;) Sleep(INFINITE);  // the process ends around this thread
}

SRWLOCK gLock = SRWLOCK_INIT;  // guards the two below
bool gHolding = false;
bool gEventHeld = false;

BOOL WINAPI onConsoleEvent(DWORD event) {
  AcquireSRWLockExclusive(&gLock);
  // Still under the lock, so no hold can begin while the program ends.
  if (!gHolding) endOnConsoleEvent();
  gEventHeld = true;
  ReleaseSRWLockExclusive(&gLock);
  // The system ends the program once this returns from any other event; the
  // hold's end ends it first.
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) Sleep(INFINITE);
  return TRUE;
}

const bool gHandlerInstalled = SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;

}  // namespace

struct InterruptHold::Saved {};

InterruptHold::InterruptHold() {
  AcquireSRWLockExclusive(&gLock);
  gHolding = true;
  gEventHeld = false;
  ReleaseSRWLockExclusive(&gLock);
}

bool InterruptHold::endingWaits() const {
  AcquireSRWLockShared(&gLock);
  bool held = gEventHeld;
  ReleaseSRWLockShared(&gLock);
  return held;
}

InterruptHold::~InterruptHold() {
  AcquireSRWLockExclusive(&gLock);
  gHolding = false;
  bool held = gEventHeld;
  ReleaseSRWLockExclusive(&gLock);
  // Held events now take the effect they would have had.
  if (held) endOnConsoleEvent();
}
