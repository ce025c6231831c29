/*
 * Passes jobs from the window to a detached thread through a State that both sides own, so the
 * thread can still use the mutex and the condition after the worker object is gone. A single
 * optional slot holds the waiting job, and stopping takes precedence over it.
 */
#include "app/latest_job_worker.h"

#include <thread>

#include "platform/linux/thread_priority.h"

namespace kalvoran {

LatestJobWorker::LatestJobWorker(const char* threadName) : state_(std::make_shared<State>()) {
  std::thread([state = state_, name = std::string(threadName)] { Run(state, name); }).detach();
}

LatestJobWorker::~LatestJobWorker() {
  {
    const std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    state_->pending.reset();
  }
  state_->wake.notify_one();
}

void LatestJobWorker::Submit(std::function<void()> job) {
  {
    const std::lock_guard lock(state_->mutex);
    state_->pending = std::move(job);
  }
  state_->wake.notify_one();
}

void LatestJobWorker::Run(const std::shared_ptr<State>& state, const std::string& threadName) {
  NameCurrentThread(threadName.c_str());
  LowerCurrentThreadPriority();
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(state->mutex);
      state->wake.wait(lock, [&] { return state->stopping || state->pending.has_value(); });
      if (state->stopping) {
        return;
      }
      job = std::move(*state->pending);
      state->pending.reset();
    }
    // Runs outside the lock, so Submit and the destructor need not wait for a job.
    job();
  }
}

}  // namespace kalvoran
