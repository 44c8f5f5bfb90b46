#pragma once

#include <functional>
#include <memory>

// Threads for work the conversion can do beside its own: taking and clearing
// a block of memory. Where the program cannot have a second thread,
// everything runs on the calling thread, in order, exactly as before.

/// How many threads one job should be shared among: the processors this
/// process may run on, at most `most`, at least 1. 1 where there are no
/// other threads.
unsigned usableThreads(unsigned most);

/// Makes usableThreads count `processors` processors instead of the ones
/// this process may run on (0: those again), so that the work meant for a
/// machine of another size is done, and can be tested, on any machine.
/// Where the build has no threads of its own, it changes nothing.
void assumeProcessors(unsigned processors);

/// Calls `work(part)` for every part from 0 to `parts` - 1 and returns when
/// all have returned. Part 0 runs on the calling thread, each other on a
/// thread of its own; a part whose thread cannot be started runs on the
/// calling thread instead. The other threads take no signals but the C
/// library's own two, so none may be started while every signal is held.
void runInParallel(unsigned parts, const std::function<void(unsigned part)>& work);

/// One piece of work done on a thread of its own while the caller goes on.
/// The thread takes no signals but the C library's own two, so none may be
/// started while every signal is held. Destruction waits for the work to end.
class BackgroundTask {
 public:
  BackgroundTask();
  ~BackgroundTask();
  BackgroundTask(const BackgroundTask&) = delete;
  BackgroundTask& operator=(const BackgroundTask&) = delete;

  /// Starts `work`. False, and `work` is not run, when a task is already
  /// started or no thread can be had.
  bool start(std::function<void()> work);

  /// Returns once the started work has ended; at once when none is started.
  /// Everything the work wrote is visible to the caller afterwards.
  void wait();

 private:
  struct Running;
  std::unique_ptr<Running> running_;
};

/// A thread of its own for one job at a time, handed over and waited for,
/// that takes no signal at all, the C library's own two included: it may go
/// on working while the write-back holds every signal, which it must not
/// end. It is ready, holding them, once constructed, so make it before the
/// hold. Where no such thread can be had, each job runs on the calling
/// thread when it is started. Destruction waits for the job and ends the
/// thread.
class QuietWorker {
 public:
  QuietWorker();
  ~QuietWorker();
  QuietWorker(const QuietWorker&) = delete;
  QuietWorker& operator=(const QuietWorker&) = delete;

  /// Starts `job(context)`, after waiting for the one before; nothing is
  /// allocated for it. `job` must not throw.
  using Job = void (*)(void* context);
  void start(Job job, void* context);

  /// Returns once the started job has ended; at once when none is started.
  /// Everything the job wrote is visible to the caller afterwards.
  void wait();

  /// As wait, but gives up after `milliseconds`: true once the job has
  /// ended (at once when none is started), false while it still runs.
  bool waitFor(int milliseconds);

 private:
  struct Thread;
  std::unique_ptr<Thread> thread_;
};
