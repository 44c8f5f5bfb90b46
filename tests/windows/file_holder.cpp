// Holds a file open for writing on cue, as another program that edits it
// would, for the Windows tests.
//
//   file_holder <file name>
//
// For every line on standard input: "open" opens the file for writing,
// sharing reading and writing with others, and answers "held", or
// "refused <error>" when the system will not; "close" closes it and answers
// "closed". Each answer is a line of its own. The file is closed at the end
// of the input; nothing is ever written to it.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>

namespace {

void answer(const char* format, unsigned long value = 0) {
  std::printf(format, value);
  std::fflush(stdout);
}

}  // namespace

int main() {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr || count != 2) {
    std::fprintf(stderr, "usage: file_holder <file name>\n");
    return 2;
  }
  HANDLE held = INVALID_HANDLE_VALUE;
  char line[32];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    if (std::strncmp(line, "open", 4) == 0) {
      if (held == INVALID_HANDLE_VALUE)
        held = CreateFileW(arguments[1], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (held == INVALID_HANDLE_VALUE)
        answer("refused %lu\n", GetLastError());
      else
        answer("held\n");
    } else if (std::strncmp(line, "close", 5) == 0) {
      if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
      held = INVALID_HANDLE_VALUE;
      answer("closed\n");
    }
  }
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  return 0;
}
