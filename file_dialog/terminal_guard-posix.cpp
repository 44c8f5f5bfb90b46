#include "file_dialog/terminal_guard.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

// Last: the terminal headers define macros with everyday names.
#include <curses.h>
#include <term.h>

namespace {

// What a signal handler needs to give the terminal back; filled before the
// handlers are installed and read only from them.
struct TerminalRestore {
  int fd = -1;
  termios settings{};
  char leaveScreen[64] = {};
  char showCursor[64] = {};
};
TerminalRestore gRestore;

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                                 SIGBUS, SIGFPE,  SIGILL, SIGABRT};

// Every signal whose handling the screen library or this guard may change:
// the fatal ones, and those of job control and window size. Their actions
// from before the dialog come back after it, so that the conversion sees
// Ctrl+C as an interrupt and no handler of a screen that is gone remains.
constexpr int kTouchedSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,  SIGSEGV,
                                   SIGBUS,  SIGFPE,  SIGILL,  SIGABRT,  SIGTSTP,
                                   SIGTTIN, SIGTTOU, SIGCONT, SIGWINCH};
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

// Only async-signal-safe calls: the terminal gets its settings and its main
// screen back, then the signal takes its usual effect.
void restoreAndRaise(int signal) {
  writeAll(gRestore.fd, gRestore.leaveScreen);
  writeAll(gRestore.fd, gRestore.showCursor);
  ::tcsetattr(gRestore.fd, TCSANOW, &gRestore.settings);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void copyCapability(const char* name, char (&into)[64]) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1) || std::strlen(value) >= 64) return;
  std::strcpy(into, value);
}

}  // namespace

TerminalGuard::TerminalGuard(int fd) {
  gRestore = TerminalRestore{};
  gRestore.fd = fd;
  ::tcgetattr(fd, &gRestore.settings);
  for (std::size_t i = 0; i < kTouchedCount; ++i) sigaction(kTouchedSignals[i], nullptr, &gBefore[i]);
}

void TerminalGuard::watchSignals() {
  copyCapability("rmcup", gRestore.leaveScreen);
  copyCapability("cnorm", gRestore.showCursor);
  struct sigaction action {};
  action.sa_handler = restoreAndRaise;
  sigemptyset(&action.sa_mask);
  for (int signal : kFatalSignals) sigaction(signal, &action, nullptr);
}

TerminalGuard::~TerminalGuard() {
  for (std::size_t i = 0; i < kTouchedCount; ++i) sigaction(kTouchedSignals[i], &gBefore[i], nullptr);
}
