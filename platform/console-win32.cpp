#include "platform/console.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

// Binary mode: each "\n" leaves as the one line-feed byte it is, redirected
// or not, and the texts' bytes pass through unchanged.
void prepareConsoleStreams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

bool isTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

std::uint64_t monotonicMilliseconds() { return GetTickCount64(); }
