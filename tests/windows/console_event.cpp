// Delivers console events to a running program on cue, for the Windows
// tests, as the console does: a new thread in it, started at the system's
// own event dispatcher.
//
//   console_event <image name>
//
// For every line "<code>" on standard input (1 Ctrl+Break, 2 close, 5 logoff,
// 6 shutdown) it sends that event to the running process of that image and
// answers "sent <code>", or "FAIL <reason>", on a line of its own.
//
// As Windows does (and Wine does not), it ends the process once the
// program's handler returns from a close, logoff or shutdown event.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>

namespace {

/// One line of answer, out at once: the test waits for it.
void answer(const char* format, unsigned long value = 0) {
  std::printf(format, value);
  std::fflush(stdout);
}

/// A close, logoff or shutdown event on its way: the thread that runs the
/// program's handlers, and the process to end once they return.
struct Ending {
  HANDLE thread;
  HANDLE process;
};

DWORD WINAPI endWhenHandled(void* parameter) {
  Ending* ending = static_cast<Ending*>(parameter);
  WaitForSingleObject(ending->thread, INFINITE);
  // The thread also ends when the program itself ends (its handler never
  // returns then); only a program still running is ended here.
  if (WaitForSingleObject(ending->process, 500) == WAIT_TIMEOUT)
    TerminateProcess(ending->process, STATUS_CONTROL_C_EXIT);
  CloseHandle(ending->thread);
  CloseHandle(ending->process);
  delete ending;
  return 0;
}

bool endsTheProgram(unsigned long code) {
  return code == CTRL_CLOSE_EVENT || code == CTRL_LOGOFF_EVENT || code == CTRL_SHUTDOWN_EVENT;
}

DWORD processNamed(const char* image) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  DWORD found = 0;
  for (BOOL more = Process32First(snapshot, &entry); more && found == 0;
       more = Process32Next(snapshot, &entry)) {
    if (lstrcmpiA(entry.szExeFile, image) == 0) found = entry.th32ProcessID;
  }
  CloseHandle(snapshot);
  return found;
}

int sendEvents(const char* image) {
  auto dispatcher = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "CtrlRoutine")));
  if (dispatcher == nullptr) {
    answer("FAIL no event dispatcher (%lu)\n", GetLastError());
    return 1;
  }
  char line[32];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    unsigned long code = std::strtoul(line, nullptr, 10);
    DWORD id = processNamed(image);
    HANDLE process = id == 0 ? nullptr
                             : OpenProcess(PROCESS_CREATE_THREAD | PROCESS_QUERY_INFORMATION |
                                               PROCESS_VM_OPERATION | PROCESS_VM_WRITE |
                                               PROCESS_VM_READ | PROCESS_TERMINATE | SYNCHRONIZE,
                                           FALSE, id);
    if (process == nullptr) {
      answer("FAIL no process to send to (%lu)\n", GetLastError());
      continue;
    }
    HANDLE thread = CreateRemoteThread(process, nullptr, 0, dispatcher,
                                       reinterpret_cast<void*>(static_cast<uintptr_t>(code)), 0,
                                       nullptr);
    if (thread == nullptr) {
      answer("FAIL no thread started (%lu)\n", GetLastError());
    } else if (endsTheProgram(code)) {
      HANDLE ended = nullptr;
      DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &ended, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
      CloseHandle(CreateThread(nullptr, 0, endWhenHandled, new Ending{thread, ended}, 0, nullptr));
      answer("sent %lu\n", code);
    } else {
      answer("sent %lu\n", code);
      CloseHandle(thread);
    }
    CloseHandle(process);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) return sendEvents(argv[1]);
  std::fprintf(stderr, "usage: console_event <image name>\n");
  return 2;
}
