#include "platform/interrupt_hold.h"

#include <signal.h>

struct InterruptHold::Saved {
  sigset_t previous;
};

InterruptHold::InterruptHold() : saved_(std::make_unique<Saved>()) {
  sigset_t held;
  sigemptyset(&held);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, signal);
  sigprocmask(SIG_BLOCK, &held, &saved_->previous);
}

// Restoring the previous mask delivers whatever arrived meanwhile.
InterruptHold::~InterruptHold() { sigprocmask(SIG_SETMASK, &saved_->previous, nullptr); }
