#include "platform/console.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// What a handler needs to erase the row of progress; filled outside any
// handler, the length last, and read only by them.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::size_t kEndingCount = sizeof kEndingSignals / sizeof kEndingSignals[0];
struct sigaction gEndingBefore[kEndingCount];
bool gEndingWatched = false;
int gRowFd = -1;
char gRowErase[512];
volatile sig_atomic_t gRowEraseLength = 0;

// Only async-signal-safe calls: the row goes, then the signal takes the
// effect it had before the row was drawn.
void eraseRowAndRaise(int signal) {
  const char* text = gRowErase;
  auto left = static_cast<std::size_t>(gRowEraseLength);
  while (left > 0) {
    ssize_t n = ::write(gRowFd, text, left);
    if (n <= 0) break;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
  for (std::size_t i = 0; i < kEndingCount; ++i)
    if (kEndingSignals[i] == signal) ::sigaction(signal, &gEndingBefore[i], nullptr);
  ::raise(signal);
}

bool dumbTerminal() {
  const char* type = std::getenv("TERM");
  return type == nullptr || *type == '\0' || std::strcmp(type, "dumb") == 0;
}

}  // namespace

// POSIX streams already pass bytes through unchanged, and a terminal has no
// code page of its own to set.
void prepareConsoleStreams() {}

void restoreConsole() {}

std::string pathAsConsoleText(const std::string& path) { return path; }

bool isTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

int terminalColumns(std::FILE* stream) {
  winsize size{};
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

bool eraseToEndOfScreen(std::FILE* stream) {
  // A terminal that declares itself dumb would show the sequence as text.
  if (dumbTerminal()) return false;
  return std::fputs("\x1B[J", stream) >= 0;
}

void noteProgressRow(std::FILE* stream, std::size_t width) {
  gRowEraseLength = 0;
  if (width == 0) {
    if (!gEndingWatched) return;
    for (std::size_t i = 0; i < kEndingCount; ++i)
      ::sigaction(kEndingSignals[i], &gEndingBefore[i], nullptr);
    gEndingWatched = false;
    return;
  }
  // What the row's own erasing writes: blanks to the end of the screen, which
  // takes rows a narrowed terminal has wrapped it onto; on a dumb terminal,
  // blanks over the row.
  std::size_t length = 0;
  gRowErase[length++] = '\r';
  if (!dumbTerminal()) {
    for (char c : {'\x1B', '[', 'J'}) gRowErase[length++] = c;
  } else {
    for (std::size_t i = 0; i < width && length + 1 < sizeof gRowErase; ++i)
      gRowErase[length++] = ' ';
    gRowErase[length++] = '\r';
  }
  gRowFd = fileno(stream);
  gRowEraseLength = static_cast<sig_atomic_t>(length);
  if (gEndingWatched) return;
  struct sigaction action {};
  action.sa_handler = eraseRowAndRaise;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < kEndingCount; ++i) {
    ::sigaction(kEndingSignals[i], nullptr, &gEndingBefore[i]);
    // Only a signal that would end the program as it stands: one ignored
    // (nohup's hang-up) or handled by someone else keeps its action.
    if ((gEndingBefore[i].sa_flags & SA_SIGINFO) == 0 && gEndingBefore[i].sa_handler == SIG_DFL)
      ::sigaction(kEndingSignals[i], &action, nullptr);
  }
  gEndingWatched = true;
}

std::uint64_t monotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}
