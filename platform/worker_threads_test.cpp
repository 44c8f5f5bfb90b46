// The write-back's helper thread: its jobs run one at a time, in order, and
// the caller sees what they wrote once it has waited; and the thread takes
// no signal at all, not even the two the C library keeps for itself, so that
// a signal sent while every signal is held cannot end the program through it.
#include "platform/worker_threads.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace {

/// The signals the calling thread blocks, as the kernel shows them.
std::string blockedSignalsOfThisThread() {
  std::ifstream status("/proc/thread-self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("SigBlk:", 0) == 0) return line.substr(line.find_first_not_of(" \t", 7));
  return "";
}

TEST(QuietWorker, RunsEachJobInTurnAndTheCallerSeesItsWork) {
  QuietWorker worker;
  std::vector<int> done;
  for (int job = 0; job < 50; ++job) {
    worker.start([](void* into) {
      auto* list = static_cast<std::vector<int>*>(into);
      list->push_back(static_cast<int>(list->size()));
    }, &done);
    if (job % 7 == 0) worker.wait();
  }
  worker.wait();
  ASSERT_EQ(done.size(), 50u);
  for (int job = 0; job < 50; ++job) EXPECT_EQ(done[static_cast<std::size_t>(job)], job);
}

TEST(QuietWorker, ItsThreadHoldsEverySignalTheLibrarysOwnTwoIncluded) {
  QuietWorker worker;
  struct Seen {
    pid_t thread = 0;
    std::string blocked;
  } seen;
  worker.start([](void* into) {
    auto* s = static_cast<Seen*>(into);
    s->thread = static_cast<pid_t>(::syscall(SYS_gettid));
    s->blocked = blockedSignalsOfThisThread();
  }, &seen);
  worker.wait();
  EXPECT_NE(seen.thread, static_cast<pid_t>(::syscall(SYS_gettid)))
      << "the job ran on the calling thread";
  const std::string& blocked = seen.blocked;
  // Every bit but those of KILL (9) and STOP (19), which nothing can hold.
  EXPECT_EQ(blocked, "fffffffffffbfeff");
}

// The write-back waits for a long job in short turns, answering the user
// between them: a turn ends when its time is up or as soon as the job ends.
TEST(QuietWorker, WaitForGivesUpWhileTheJobRunsAndAnswersOnceItEnds) {
  QuietWorker worker;
  EXPECT_TRUE(worker.waitFor(0)) << "no job started";
  std::atomic<bool> release{false};
  std::atomic<int> finished{0};
  struct Job {
    std::atomic<bool>* release;
    std::atomic<int>* finished;
  } job{&release, &finished};
  worker.start([](void* context) {
    auto* handed = static_cast<Job*>(context);
    while (!handed->release->load()) ::usleep(1000);
    handed->finished->store(1);
  }, &job);
  EXPECT_FALSE(worker.waitFor(30)) << "the job is still held";
  EXPECT_EQ(finished.load(), 0);
  release = true;
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_TRUE(worker.waitFor(60000));
  EXPECT_EQ(finished.load(), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(30))
      << "not answered as the job ended";
}

TEST(QuietWorker, DestructionWaitsForTheJob) {
  int finished = 0;
  {
    QuietWorker worker;
    worker.start([](void* into) {
      ::usleep(20000);
      *static_cast<int*>(into) = 1;
    }, &finished);
  }
  EXPECT_EQ(finished, 1);
}

}  // namespace
