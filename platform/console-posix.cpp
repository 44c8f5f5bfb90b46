#include "platform/console.h"

#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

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
  const char* type = std::getenv("TERM");
  if (type == nullptr || *type == '\0' || std::strcmp(type, "dumb") == 0) return false;
  return std::fputs("\x1B[J", stream) >= 0;
}

std::uint64_t monotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}
