#include "platform/terminal.h"

#include <unistd.h>

bool isTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

// POSIX streams already pass bytes through unchanged.
void prepareConsoleStreams() {}
