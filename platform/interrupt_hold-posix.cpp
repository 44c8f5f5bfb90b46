#include "platform/interrupt_hold.h"

#include <signal.h>

namespace {

// Raised by the program's own faults; holding them would hang or hide it.
constexpr int kSynchronousSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

}  // namespace

struct InterruptHold::Saved {
  sigset_t previous;
  struct sigaction fileSizeAction;
};

InterruptHold::InterruptHold() : saved_(std::make_unique<Saved>()) {
  // Ignored, a write past the file-size limit fails with EFBIG instead of
  // ending the program with the file half written.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &saved_->fileSizeAction);

  sigset_t held;
  sigfillset(&held);
  for (int signal : kSynchronousSignals) sigdelset(&held, signal);
  sigprocmask(SIG_BLOCK, &held, &saved_->previous);
}

// Restoring the previous mask delivers whatever arrived meanwhile.
InterruptHold::~InterruptHold() {
  sigprocmask(SIG_SETMASK, &saved_->previous, nullptr);
  sigaction(SIGXFSZ, &saved_->fileSizeAction, nullptr);
}
