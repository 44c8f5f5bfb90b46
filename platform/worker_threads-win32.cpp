#include "platform/worker_threads.h"

// This build has no threads of its own: every job runs on the calling thread
// and nothing is started in the background.

unsigned usableThreads(unsigned) { return 1; }

void assumeProcessors(unsigned) {}

void runInParallel(unsigned parts, const std::function<void(unsigned)>& work) {
  for (unsigned part = 0; part < parts; ++part) work(part);
}

struct BackgroundTask::Running {};

BackgroundTask::BackgroundTask() = default;

BackgroundTask::~BackgroundTask() = default;

bool BackgroundTask::start(std::function<void()>) { return false; }

void BackgroundTask::wait() {}

struct QuietWorker::Thread {};

QuietWorker::QuietWorker() = default;

QuietWorker::~QuietWorker() = default;

void QuietWorker::start(Job job, void* context) { job(context); }

void QuietWorker::wait() {}

bool QuietWorker::waitFor(int) { return true; }
