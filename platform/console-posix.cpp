#include "platform/console.h"

#include <time.h>
#include <unistd.h>

// POSIX streams already pass bytes through unchanged.
void prepareConsoleStreams() {}

bool isTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

std::uint64_t monotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}
