#include "file_dialog/terminal_guard.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

// Last: the terminal headers define macros with everyday names.
#include <curses.h>
#include <term.h>

namespace {

// Turns off every mouse reporting mode and encoding a screen library may
// have turned on.
constexpr char kMouseOff[] = "\033[?1006l\033[?1015l\033[?1005l\033[?1003l\033[?1002l\033[?1000l";
// Mouse reports in the SGR form, which can tell every column.
constexpr char kSgrMouseOn[] = "\033[?1006h";
// Pastes marked at both ends, so a pasted line end is not Enter.
constexpr char kPasteMarksOn[] = "\033[?2004h";
constexpr char kPasteMarksOff[] = "\033[?2004l";
// How long the rest of what the terminal sends may take to arrive.
constexpr useconds_t kInFlightWaitUs = 50000;

// What a signal handler needs to give the terminal back; filled before the
// handlers are installed and read only from them.
struct TerminalRestore {
  int fd = -1;
  termios settings{};
  char leaveModes[256] = {};   ///< mouse reporting off, keypad local
  char leaveScreen[256] = {};  ///< plain attributes, cursor shown, main screen
};
TerminalRestore gRestore;

constexpr int kFatalSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGSEGV, SIGBUS,
                                 SIGFPE,  SIGILL,  SIGABRT, SIGTRAP,   SIGSYS,  SIGPIPE,
                                 SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU,
                                 SIGXFSZ};

// Every signal whose handling the screen library or this guard may change:
// the fatal ones, and those of job control and window size. Their actions
// from before the dialog come back after it, so that the conversion sees
// Ctrl+C as an interrupt and no handler of a screen that is gone remains.
constexpr int kTouchedSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGSEGV, SIGBUS,
                                   SIGFPE,  SIGILL,  SIGABRT, SIGTRAP,   SIGSYS,  SIGPIPE,
                                   SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU,
                                   SIGXFSZ, SIGTSTP, SIGTTIN, SIGTTOU,   SIGCONT, SIGWINCH};
constexpr std::size_t kTouchedCount = sizeof kTouchedSignals / sizeof kTouchedSignals[0];
struct sigaction gBefore[kTouchedCount];

void writeAll(int fd, const char* text) {
  std::size_t length = std::strlen(text);
  while (length > 0) {
    ssize_t n = ::write(fd, text, length);
    if (n <= 0) return;
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

// Only async-signal-safe calls: the terminal gets its modes, its settings
// and its main screen back, then the signal takes its usual effect.
void restoreAndRaise(int signal) {
  writeAll(gRestore.fd, gRestore.leaveModes);
  writeAll(gRestore.fd, gRestore.leaveScreen);
  ::tcsetattr(gRestore.fd, TCSANOW, &gRestore.settings);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

/// The capability `name` of the terminal's description; empty when it has
/// none.
const char* capability(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return "";
  return value;
}

/// True when `signal` was ignored before the dialog.
bool ignoredBefore(int signal) {
  for (std::size_t i = 0; i < kTouchedCount; ++i)
    if (kTouchedSignals[i] == signal)
      return (gBefore[i].sa_flags & SA_SIGINFO) == 0 && gBefore[i].sa_handler == SIG_IGN;
  return false;
}

/// Adds `text` to `into` when it fits whole.
template <std::size_t N>
void append(char (&into)[N], const char* text) {
  if (std::strlen(into) + std::strlen(text) < N) std::strcat(into, text);
}

}  // namespace

TerminalGuard::TerminalGuard(int fd) {
  gRestore = TerminalRestore{};
  gRestore.fd = fd;
  ::tcgetattr(fd, &gRestore.settings);
  for (std::size_t i = 0; i < kTouchedCount; ++i) sigaction(kTouchedSignals[i], nullptr, &gBefore[i]);
}

void TerminalGuard::watchSignals(bool mouseReporting) {
  if (mouseReporting) append(gRestore.leaveModes, kMouseOff);
  append(gRestore.leaveModes, kPasteMarksOff);
  append(gRestore.leaveModes, capability("rmkx"));
  append(gRestore.leaveScreen, capability("sgr0"));
  append(gRestore.leaveScreen, capability("cnorm"));
  append(gRestore.leaveScreen, capability("rmcup"));
  struct sigaction action {};
  action.sa_handler = restoreAndRaise;
  sigemptyset(&action.sa_mask);
  for (int signal : kFatalSignals) {
    // A signal the caller ignores (nohup's SIGHUP, a background job's SIGINT)
    // stays ignored while the dialog is open, as it is before and after.
    if (ignoredBefore(signal)) continue;
    sigaction(signal, &action, nullptr);
  }
}

void TerminalGuard::enterModes(bool mouseReporting) {
  writeAll(gRestore.fd, capability("smkx"));
  writeAll(gRestore.fd, kPasteMarksOn);
  if (mouseReporting) writeAll(gRestore.fd, kSgrMouseOn);
}

void TerminalGuard::leaveModes() { writeAll(gRestore.fd, gRestore.leaveModes); }

void TerminalGuard::discardPendingInput() {
  ::usleep(kInFlightWaitUs);
  ::tcflush(gRestore.fd, TCIFLUSH);
}

TerminalGuard::~TerminalGuard() {
  for (std::size_t i = 0; i < kTouchedCount; ++i) sigaction(kTouchedSignals[i], &gBefore[i], nullptr);
}
