#include "platform/interrupt_hold.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace {

// Raised by the program's own faults; holding them would hang or hide it.
constexpr int kSynchronousSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

/// The kernel's signal mask: bit n-1 for signal n.
using KernelMask = std::uint64_t;

// The mask is set with the system call itself: the C library leaves its two
// internal signals out of any mask it is handed, yet either ends a program
// that has no use for them. No other thread runs while the hold is on, so
// holding them keeps nothing of the library's waiting.
void setMask(int how, const KernelMask* mask, KernelMask* previous) {
  ::syscall(SYS_rt_sigprocmask, how, mask, previous, sizeof(KernelMask));
}

}  // namespace

struct InterruptHold::Saved {
  KernelMask previous = 0;
  struct sigaction fileSizeAction;
};

InterruptHold::InterruptHold() : saved_(std::make_unique<Saved>()) {
  // Ignored, a write past the file-size limit fails with EFBIG instead of
  // ending the program with the file half written.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &saved_->fileSizeAction);

  // Every signal there is (the kernel leaves out KILL and STOP itself).
  KernelMask held = ~KernelMask{0};
  for (int signal : kSynchronousSignals) held &= ~(KernelMask{1} << (signal - 1));
  setMask(SIG_BLOCK, &held, &saved_->previous);
}

// Restoring the previous mask delivers whatever arrived meanwhile.
InterruptHold::~InterruptHold() {
  setMask(SIG_SETMASK, &saved_->previous, nullptr);
  sigaction(SIGXFSZ, &saved_->fileSizeAction, nullptr);
}
