// The hold around the write-back, signal by signal: a signal that arrives
// while it lasts waits, and takes its usual effect once it ends.
#include "platform/interrupt_hold.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "tests/support/temp_dir.h"

namespace {

struct HeldSignal {
  int number;
  const char* name;
};

// The ways a user or the system ends a program on a terminal, and the
// signals named after a fault, which another process can send as well.
constexpr HeldSignal kHeldSignals[] = {
    {SIGINT, "SIGINT"},   {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"},
    {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"},   {SIGILL, "SIGILL"}, {SIGFPE, "SIGFPE"},
    {SIGTRAP, "SIGTRAP"}, {SIGSYS, "SIGSYS"},
};

bool blocked(int signal) {
  sigset_t current;
  sigprocmask(SIG_BLOCK, nullptr, &current);
  return sigismember(&current, signal) == 1;
}

TEST(InterruptHold, HoldsEachSignalWhileAliveOnly) {
  for (const HeldSignal& held : kHeldSignals) {
    ASSERT_FALSE(blocked(held.number)) << held.name << " blocked before the hold";
    {
      InterruptHold hold;
      EXPECT_TRUE(blocked(held.number)) << held.name;
    }
    EXPECT_FALSE(blocked(held.number)) << held.name << " still blocked after the hold";
  }
}

// What waits is told apart: a signal that will end the program, not one
// that ends nothing when it is let through.
TEST(InterruptHold, TellsWhenSomethingThatEndsTheProgramWaits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    int signal;
    void (*disposition)(int);
    bool ends;
  };
  const Case cases[] = {{SIGINT, SIG_DFL, true},   {SIGTERM, SIG_DFL, true},
                        {SIGHUP, SIG_IGN, false},  {SIGWINCH, SIG_DFL, false},
                        {SIGCHLD, SIG_DFL, false}, {SIGRTMIN, SIG_DFL, true}};
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          signal(c.signal, c.disposition);
          {
            InterruptHold hold;
            const bool before = hold.endingWaits();
            kill(getpid(), c.signal);
            const bool after = hold.endingWaits();
            std::fprintf(stderr, "waits %d %d\n", before, after);
            if (c.ends) std::_Exit(0);  // before the hold lets it through
          }
          std::_Exit(0);
        },
        testing::ExitedWithCode(0), std::string("waits 0 ") + (c.ends ? "1" : "0"))
        << c.signal;
  }
}

TEST(InterruptHold, SignalRaisedDuringTheHoldTakesEffectWhenItEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const HeldSignal& held : kHeldSignals) {
    EXPECT_EXIT(
        {
          signal(held.number, SIG_DFL);
          {
            InterruptHold hold;
            kill(getpid(), held.number);
            std::fputs("guarded work done\n", stderr);
          }
          std::fputs("survived the end of the hold\n", stderr);
          std::_Exit(0);
        },
        testing::KilledBySignal(held.number), "guarded work done\n$")
        << held.name;
  }
}

// A fault the program raises itself is not held: the system delivers it
// with its default effect even then, so the program ends at the fault.
struct OwnFault {
  const char* name;
  int signal;
  void (*cause)();
};

void touchAnInaccessiblePage() {
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile char*>(page) = 1;
}

void touchBeyondTheMappedFile() {
  FILE* empty = tmpfile();
  void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fileno(empty), 0);
  *static_cast<volatile char*>(page) = 1;
}

void executeAnInvalidInstruction() { __builtin_trap(); }

constexpr OwnFault kOwnFaults[] = {
    {"SIGSEGV", SIGSEGV, touchAnInaccessiblePage},
    {"SIGBUS", SIGBUS, touchBeyondTheMappedFile},
    {"SIGILL", SIGILL, executeAnInvalidInstruction},
};

TEST(InterruptHold, FaultOfTheProgramItselfEndsItAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const OwnFault& fault : kOwnFaults) {
    EXPECT_EXIT(
        {
          {
            InterruptHold hold;
            std::fputs("fault coming\n", stderr);
            fault.cause();
            std::fputs("went on past the fault\n", stderr);
          }
          std::fputs("survived the end of the hold\n", stderr);
          std::_Exit(0);
        },
        testing::KilledBySignal(fault.signal), "fault coming\n$")
        << fault.name;
  }
}

// A file-size signal another process sends is held like the rest and takes
// effect once the hold ends.
TEST(InterruptHold, FileSizeSignalSentByAnotherProcessTakesEffectWhenItEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        signal(SIGXFSZ, SIG_DFL);
        {
          InterruptHold hold;
          pid_t sender = fork();
          if (sender == 0) {
            kill(getppid(), SIGXFSZ);
            _exit(0);
          }
          waitpid(sender, nullptr, 0);
          std::fputs("guarded work done\n", stderr);
        }
        std::fputs("survived the end of the hold\n", stderr);
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGXFSZ), "guarded work done\n$");
}

// Past the file-size limit a write fails with EFBIG and raises SIGXFSZ, whose
// usual effect ends the program. Under the hold the failure is reported like
// any other, and the signal is dropped rather than taking effect afterwards.
TEST(InterruptHold, WritePastTheFileSizeLimitFailsWithoutEndingTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  std::string path = dir.file("limited.bin");
  EXPECT_EXIT(
      {
        signal(SIGXFSZ, SIG_DFL);
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = 4096;
        setrlimit(RLIMIT_FSIZE, &limit);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        static char block[8192];
        int reason = 0;
        {
          InterruptHold hold;
          if (pwrite(fd, block, sizeof block, 4096) < 0) reason = errno;
        }
        std::fprintf(stderr, "write failed: %s\n", reason == EFBIG ? "EFBIG" : "otherwise");
        struct sigaction now;
        sigaction(SIGXFSZ, nullptr, &now);
        std::fprintf(stderr, "%s\n", now.sa_handler == SIG_DFL ? "restored" : "not restored");
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "write failed: EFBIG\nrestored\n$");
}

TEST(InterruptHold, KeepsSignalsBlockedThatWereBlockedBefore) {
  sigset_t previous, mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGTERM);
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &mask, &previous), 0);
  { InterruptHold hold; }
  EXPECT_TRUE(blocked(SIGTERM));
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace
