/*
 * Moves descriptors through a mutex-guarded queue to one detached thread, which the first valid
 * descriptor starts. Run closes them one at a time in the order they came and notes in
 * closingSince when the current close began. Stuck only compares that time with the clock.
 */
#include "platform/linux/descriptor_closer.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace kalvoran {

struct DescriptorCloser::State {
  mutable std::mutex mutex;
  std::condition_variable ready;
  std::deque<UniqueFd> queue;
  // When the close under way began; none while the thread waits for work.
  std::optional<std::chrono::steady_clock::time_point> closingSince;
  bool started = false;

  void Run() {
    std::unique_lock lock(mutex);
    for (;;) {
      ready.wait(lock, [this] { return !queue.empty(); });
      UniqueFd next = std::move(queue.front());
      queue.pop_front();
      closingSince = std::chrono::steady_clock::now();
      // A close may hang, so it runs without the mutex; otherwise Close and Stuck would hang along
      // with it.
      lock.unlock();
      next.Reset();
      lock.lock();
      closingSince.reset();
    }
  }
};

DescriptorCloser::DescriptorCloser() : state_(new State()) {}

DescriptorCloser& DescriptorCloser::Shared() {
  static DescriptorCloser* const closer = new DescriptorCloser();
  return *closer;
}

void DescriptorCloser::Close(UniqueFd fd) {
  if (!fd.Valid()) {
    return;
  }
  State& state = *state_;
  const std::lock_guard lock(state.mutex);
  if (!state.started) {
    std::thread([&state] { state.Run(); }).detach();
    state.started = true;
  }
  state.queue.push_back(std::move(fd));
  state.ready.notify_one();
}

bool DescriptorCloser::Stuck(std::chrono::milliseconds patience) const {
  State& state = *state_;
  const std::lock_guard lock(state.mutex);
  // With a patience of 100 ms, a close begun 150 ms ago gives true. Between closes closingSince is
  // empty and the answer is false, however long the queue is.
  return state.closingSince && std::chrono::steady_clock::now() - *state.closingSince > patience;
}

}  // namespace kalvoran
