// The hold around the write-back, signal by signal: a signal that arrives
// while it lasts waits, and takes its usual effect once it ends.
#include "platform/interrupt_hold.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "tests/support/temp_dir.h"

namespace {

struct HeldSignal {
  int number;
  const char* name;
};

// The ways a user or the system ends a program on a terminal.
constexpr HeldSignal kHeldSignals[] = {
    {SIGINT, "SIGINT"},
    {SIGTERM, "SIGTERM"},
    {SIGHUP, "SIGHUP"},
    {SIGQUIT, "SIGQUIT"},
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

TEST(InterruptHold, SignalRaisedDuringTheHoldTakesEffectWhenItEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const HeldSignal& held : kHeldSignals) {
    EXPECT_EXIT(
        {
          signal(held.number, SIG_DFL);
          {
            InterruptHold hold;
            raise(held.number);
            std::fputs("guarded work done\n", stderr);
          }
          std::fputs("survived the end of the hold\n", stderr);
          std::_Exit(0);
        },
        testing::KilledBySignal(held.number), "guarded work done\n$")
        << held.name;
  }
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
