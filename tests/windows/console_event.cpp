// Delivers console events to a running program on cue, for the Windows
// tests, as the console does: a new thread in it, started at the system's
// own event dispatcher. It also stops the program's threads and lets them go
// again, so that a test can act at a moment it has seen rather than one it
// hopes for.
//
//   console_event <image name>
//
// Every line on standard input is one command to the running process of
// that image, answered on a line of its own, or with "FAIL <reason>":
//
//   <code>     sends that event (0 Ctrl+C, 1 Ctrl+Break, 2 close, 5 logoff,
//              6 shutdown); "sent <code>", for Ctrl+C and Ctrl+Break once
//              the handler has returned
//   suspend    suspends every thread it has, each stopped before the answer;
//              "suspended <count>"
//   resume     resumes the threads "suspend" stopped; "resumed <count>"
//   terminate  ends it with status 1, as the Task Manager does, and waits
//              until it has ended; "terminated"
//
// A thread an event starts after "suspend" runs: it is the one that takes
// the event.
//
// As Windows does (and Wine does not), it ends the process as soon as the
// program's handler returns from a close, logoff or shutdown event.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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
  // The thread also ends when the program ends itself with the status the
  // event gives (its handler never returns then): the thread takes that
  // status, where a handler that returned leaves the dispatcher's own. Only
  // then is the program ended here, at once, as the system does: any grace
  // would let a handler that returns too early pass unseen, and ending a
  // program that is ending already could change the status it leaves.
  DWORD status = 0;
  if (GetExitCodeThread(ending->thread, &status) && status != STATUS_CONTROL_C_EXIT &&
      WaitForSingleObject(ending->process, 0) == WAIT_TIMEOUT)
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

/// The threads "suspend" stopped, by id, each with its handle.
struct Stopped {
  DWORD id;
  HANDLE thread;
};

bool stoppedAlready(const std::vector<Stopped>& stopped, DWORD id) {
  for (const Stopped& each : stopped)
    if (each.id == id) return true;
  return false;
}

/// Suspends every thread of process `id` not in `stopped` yet, adding each;
/// how many it found, or -1 when the threads cannot be listed or one cannot
/// be stopped.
int suspendNew(DWORD id, std::vector<Stopped>& stopped) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int found = 0;
  bool failed = false;
  for (BOOL more = Thread32First(snapshot, &entry); more && !failed;
       more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != id || stoppedAlready(stopped, entry.th32ThreadID)) continue;
    HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | SYNCHRONIZE, FALSE,
                               entry.th32ThreadID);
    // A thread that ended since the snapshot cannot be opened: nothing to stop.
    if (thread == nullptr) continue;
    if (SuspendThread(thread) == static_cast<DWORD>(-1)) {
      // The same for one that ended since it was opened.
      failed = WaitForSingleObject(thread, 0) != WAIT_OBJECT_0;
      CloseHandle(thread);
      continue;
    }
    // SuspendThread only asks; reading the thread's registers waits until
    // it has stopped.
    CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL;
    GetThreadContext(thread, &context);
    stopped.push_back({entry.th32ThreadID, thread});
    ++found;
  }
  CloseHandle(snapshot);
  return failed ? -1 : found;
}

void resumeAll(std::vector<Stopped>& stopped) {
  for (Stopped& each : stopped) {
    ResumeThread(each.thread);
    CloseHandle(each.thread);
  }
  stopped.clear();
}

/// Suspends every thread of process `id`: a thread may start another while
/// they are gone through, so they are listed again until no new one shows.
bool suspendAll(DWORD id, std::vector<Stopped>& stopped) {
  for (;;) {
    int found = suspendNew(id, stopped);
    if (found < 0) return false;
    if (found == 0) return !stopped.empty();
  }
}

void sendEvent(HANDLE process, LPTHREAD_START_ROUTINE dispatcher, unsigned long code) {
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
    // Ctrl+C and Ctrl+Break are answered by the handler at once: once it
    // has, the event was taken, even with every other thread suspended. A
    // handler kept waiting (on a lock a suspended thread holds) is given a
    // while and no more; it takes the event once the threads are resumed.
    WaitForSingleObject(thread, 30000);
    answer("sent %lu\n", code);
    CloseHandle(thread);
  }
}

int obey(const char* image) {
  auto dispatcher = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "CtrlRoutine")));
  if (dispatcher == nullptr) {
    answer("FAIL no event dispatcher (%lu)\n", GetLastError());
    return 1;
  }
  std::vector<Stopped> stopped;
  char line[32];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    line[std::strcspn(line, "\r\n")] = '\0';
    if (std::strcmp(line, "resume") == 0) {
      unsigned long count = stopped.size();
      resumeAll(stopped);
      answer("resumed %lu\n", count);
      continue;
    }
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
    if (std::strcmp(line, "suspend") == 0) {
      if (suspendAll(id, stopped))
        answer("suspended %lu\n", stopped.size());
      else
        answer("FAIL not every thread suspended (%lu)\n", GetLastError());
    } else if (std::strcmp(line, "terminate") == 0) {
      if (TerminateProcess(process, 1) && WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0)
        answer("terminated\n");
      else
        answer("FAIL not terminated (%lu)\n", GetLastError());
    } else {
      sendEvent(process, dispatcher, std::strtoul(line, nullptr, 10));
    }
    CloseHandle(process);
  }
  resumeAll(stopped);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) return obey(argv[1]);
  std::fprintf(stderr, "usage: console_event <image name>\n");
  return 2;
}
