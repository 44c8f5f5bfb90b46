#include "platform/worker_threads.h"

#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace {

/// A thread started with every signal blocked that the C library lets a
/// program block, so signals keep going to the thread that runs the
/// conversion. The library keeps two for itself unblocked in every thread,
/// which is why none of these may run while the write holds every signal.
/// Not joinable when it could not be started.
std::thread quietThread(std::function<void()> work) {
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  std::thread thread;
  try {
    thread = std::thread(std::move(work));
  } catch (...) {
    // No thread (or no memory for one): the caller does the work itself.
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return thread;
}

}  // namespace

namespace {
std::atomic<unsigned> gAssumedProcessors{0};
}  // namespace

void assumeProcessors(unsigned processors) { gAssumedProcessors = processors; }

unsigned usableThreads(unsigned most) {
  cpu_set_t allowed;
  unsigned cores = gAssumedProcessors;
  if (cores == 0) {
    cores = 1;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
      cores = static_cast<unsigned>(CPU_COUNT(&allowed));
  }
  if (cores > most) cores = most;
  return cores > 0 ? cores : 1;
}

void runInParallel(unsigned parts, const std::function<void(unsigned)>& work) {
  constexpr unsigned kMostHelpers = 16;
  std::array<std::thread, kMostHelpers> helpers;
  for (unsigned part = 1; part < parts && part <= kMostHelpers; ++part)
    helpers[part - 1] = quietThread([&work, part] { work(part); });
  if (parts > 0) work(0);
  // Parts without a thread of their own run here, after the calling thread's.
  for (unsigned part = 1; part < parts; ++part) {
    if (part <= kMostHelpers && helpers[part - 1].joinable())
      helpers[part - 1].join();
    else
      work(part);
  }
}

struct BackgroundTask::Running {
  std::thread thread;
};

BackgroundTask::BackgroundTask() = default;

BackgroundTask::~BackgroundTask() { wait(); }

bool BackgroundTask::start(std::function<void()> work) {
  if (running_) return false;
  try {
    running_ = std::make_unique<Running>();
  } catch (...) {
    return false;
  }
  running_->thread = quietThread(std::move(work));
  if (!running_->thread.joinable()) running_.reset();
  return running_ != nullptr;
}

void BackgroundTask::wait() {
  if (!running_) return;
  running_->thread.join();
  running_.reset();
}

struct QuietWorker::Thread {
  std::mutex lock;
  std::condition_variable changed;
  Job job = nullptr;  ///< the job handed over, until it has ended
  void* context = nullptr;
  bool ready = false;         ///< the thread holds every signal
  bool ending = false;
  std::thread thread;

  void run() {
    // Every signal, by the system call itself: the library leaves its own
    // two out of any mask it is handed, and either would end the program
    // here mid-write. Nothing of ours waits on them.
    const std::uint64_t all = ~std::uint64_t{0};
    ::syscall(SYS_rt_sigprocmask, SIG_BLOCK, &all, nullptr, sizeof all);
    std::unique_lock<std::mutex> held(lock);
    ready = true;
    changed.notify_all();
    for (;;) {
      changed.wait(held, [this] { return job || ending; });
      if (!job) return;
      held.unlock();
      job(context);
      held.lock();
      job = nullptr;
      changed.notify_all();
    }
  }
};

QuietWorker::QuietWorker() {
  try {
    auto thread = std::make_unique<Thread>();
    Thread* state = thread.get();
    thread->thread = quietThread([state] { state->run(); });
    if (!thread->thread.joinable()) return;
    std::unique_lock<std::mutex> held(state->lock);
    state->changed.wait(held, [state] { return state->ready; });
    held.unlock();
    thread_ = std::move(thread);
  } catch (...) {
    // No thread: the jobs run on the calling thread.
  }
}

QuietWorker::~QuietWorker() {
  if (!thread_) return;
  {
    std::unique_lock<std::mutex> held(thread_->lock);
    thread_->ending = true;
    thread_->changed.notify_all();
  }
  thread_->thread.join();
}

void QuietWorker::start(Job job, void* context) {
  if (!thread_) {
    job(context);
    return;
  }
  std::unique_lock<std::mutex> held(thread_->lock);
  thread_->changed.wait(held, [this] { return !thread_->job; });
  thread_->job = job;
  thread_->context = context;
  thread_->changed.notify_all();
}

void QuietWorker::wait() {
  if (!thread_) return;
  std::unique_lock<std::mutex> held(thread_->lock);
  thread_->changed.wait(held, [this] { return !thread_->job; });
}

bool QuietWorker::waitFor(int milliseconds) {
  if (!thread_) return true;
  std::unique_lock<std::mutex> held(thread_->lock);
  return thread_->changed.wait_for(held, std::chrono::milliseconds(milliseconds),
                                   [this] { return !thread_->job; });
}
