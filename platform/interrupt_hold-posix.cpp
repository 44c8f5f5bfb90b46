#include "platform/interrupt_hold.h"

#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

namespace {

/// The kernel's signal mask: bit n-1 for signal n.
using KernelMask = std::uint64_t;

constexpr KernelMask bit(int signal) { return KernelMask{1} << (signal - 1); }

// The mask is set with the system call itself: the C library leaves its two
// internal signals out of any mask it is handed, yet either ends a program
// that has no use for them. No other thread that could take a signal runs
// while the hold is on (the write-back's helper holds all of them itself,
// by this same call), so holding them keeps nothing of the library's
// waiting.
void setMask(int how, const KernelMask* mask, KernelMask* previous) {
  ::syscall(SYS_rt_sigprocmask, how, mask, previous, sizeof(KernelMask));
}

/// Takes a pending SIGXFSZ off the queue; true when there was one and
/// another process sent it. One the system raised for this program's own
/// write past its file-size limit comes as sent by the program itself: that
/// write failed with EFBIG and was reported, so the signal has done its work.
bool takeSentFileSizeSignal() {
  sigset_t pending;
  if (sigpending(&pending) != 0 || sigismember(&pending, SIGXFSZ) != 1) return false;
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGXFSZ);
  siginfo_t info{};
  const timespec now{0, 0};
  if (sigtimedwait(&only, &info, &now) != SIGXFSZ) return false;
  return !(info.si_code == SI_USER && info.si_pid == ::getpid());
}

}  // namespace

struct InterruptHold::Saved {
  KernelMask previous = 0;
};

// Every signal there is (the kernel leaves out KILL and STOP itself), those
// of a fault too: one another process sends waits like the rest, while a
// fault the program itself raises is delivered by the kernel all the same,
// with its default effect, so a real fault still ends the program at once.
InterruptHold::InterruptHold() : saved_(std::make_unique<Saved>()) {
  const KernelMask held = ~KernelMask{0};
  setMask(SIG_BLOCK, &held, &saved_->previous);
}

bool InterruptHold::endingWaits() const {
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&pending, signal) != 1) continue;
    // Waiting, but neither ending the program nor running anything; a
    // file-size signal is the program's own write past its limit, which
    // fails that write instead.
    if (signal == SIGCHLD || signal == SIGWINCH || signal == SIGURG || signal == SIGCONT ||
        signal == SIGXFSZ)
      continue;
    struct sigaction action;
    if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
    if (saved_->previous & bit(signal)) continue;  // held before the hold, still held after
    return true;
  }
  return false;
}

// Restoring the previous mask delivers whatever arrived meanwhile. Held, a
// write past the file-size limit fails with EFBIG instead of ending the
// program with the file half written; that signal alone is dropped.
InterruptHold::~InterruptHold() {
  const bool sentFileSize = !(saved_->previous & bit(SIGXFSZ)) && takeSentFileSizeSignal();
  setMask(SIG_SETMASK, &saved_->previous, nullptr);
  if (sentFileSize) ::kill(::getpid(), SIGXFSZ);
}
