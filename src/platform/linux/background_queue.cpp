/*
 * Passes jobs through a mutex-guarded deque to one detached worker, which lowers its own priority
 * before it serves the first.
 */
#include "platform/linux/background_queue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/linux/thread_priority.h"

namespace kalvoran {
namespace {

struct Queue {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  bool running = false;
};

// Never destroyed: the thread may still wait on it while the program's statics go.
Queue& TheQueue() {
  static auto* queue = new Queue;
  return *queue;
}

[[noreturn]] void Serve(Queue& queue) {
  NameCurrentThread("kalvoran-bg");
  LowerCurrentThreadPriority();
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(queue.mutex);
      queue.wake.wait(lock, [&] { return !queue.jobs.empty(); });
      job = std::move(queue.jobs.front());
      queue.jobs.pop_front();
    }
    // The mutex is free here, so a job may queue further jobs. A job must not throw: an exception
    // that leaves the thread ends the program.
    job();
  }
}

}  // namespace

void RunInBackground(std::function<void()> job) {
  Queue& queue = TheQueue();
  {
    std::unique_lock lock(queue.mutex);
    if (!queue.running) {
      try {
        std::thread([&queue] { Serve(queue); }).detach();
        queue.running = true;
      } catch (const std::system_error&) {
        // Unlocked first, because the job may call RunInBackground itself and the mutex is not
        // recursive. running stays false, so the next call tries to start the thread again.
        lock.unlock();
        job();
        return;
      }
    }
    queue.jobs.push_back(std::move(job));
  }
  queue.wake.notify_one();
}

}  // namespace kalvoran
