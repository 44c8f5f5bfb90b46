// Runs a program on a console of its own whose output code page is 437, for
// the Windows tests, and tells what that code page is before, during and
// after the run, as the user of that console would see it.
//
//   console_code_page <program> <answers file> [out|err]
//
// With "out" or "err", that stream of the program goes to the file
// "redirected.txt" instead of the console, and the other stays on it.
// Prints "before <page>", "during <page>" for every page seen while the
// program runs, "after <page>" and "status <exit status>", one a line.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

void tell(const char* what, unsigned long value) {
  std::printf("%s %lu\n", what, value);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const bool oneStream = argc == 4 && (std::strcmp(argv[3], "out") == 0 ||
                                       std::strcmp(argv[3], "err") == 0);
  if (argc != 3 && !oneStream) {
    std::fprintf(stderr, "usage: console_code_page <program> <answers file> [out|err]\n");
    return 2;
  }
  // Away from the console Wine gave it, to one of its own.
  FreeConsole();
  if (!AllocConsole() || !SetConsoleOutputCP(437)) {
    tell("FAIL no console of its own", GetLastError());
    return 1;
  }
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE screen = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0,
                              nullptr);
  HANDLE answers = CreateFileA(argv[2], GENERIC_READ, FILE_SHARE_READ, &inherited, OPEN_EXISTING,
                               0, nullptr);
  HANDLE file = oneStream ? CreateFileA("redirected.txt", GENERIC_WRITE, FILE_SHARE_READ,
                                        &inherited, CREATE_ALWAYS, 0, nullptr)
                          : INVALID_HANDLE_VALUE;
  if (oneStream && file == INVALID_HANDLE_VALUE) {
    tell("FAIL no file to redirect to", GetLastError());
    return 1;
  }
  STARTUPINFOA start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = answers;
  start.hStdOutput = oneStream && argv[3][0] == 'o' ? file : screen;
  start.hStdError = oneStream && argv[3][0] == 'e' ? file : screen;
  PROCESS_INFORMATION child{};
  UINT page = GetConsoleOutputCP();
  tell("before", page);
  if (!CreateProcessA(argv[1], nullptr, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                      &child)) {
    tell("FAIL not started", GetLastError());
    return 1;
  }
  while (WaitForSingleObject(child.hProcess, 20) == WAIT_TIMEOUT) {
    UINT now = GetConsoleOutputCP();
    if (now != page) tell("during", now);
    page = now;
  }
  tell("after", GetConsoleOutputCP());
  DWORD status = 0;
  GetExitCodeProcess(child.hProcess, &status);
  tell("status", status);
  return 0;
}
