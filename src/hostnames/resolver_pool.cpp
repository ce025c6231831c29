#include "hostnames/resolver_pool.h"

#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace kalvoran {

struct ResolverPool::State {
  struct Job {
    std::string address;
    Delivery delivery;
  };

  Lookup lookup;
  std::size_t maxConcurrent = 0;
  std::mutex mutex;
  std::deque<Job> queue;
  std::size_t running = 0;
  bool open = true;
};

// Runs queued jobs until the queue is empty or the pool closes. Threads are detached and hold
// the shared state, so the pool's owner may go at any time without waiting for a resolver.
void ResolverPool::Work(const std::shared_ptr<State>& state) {
  for (;;) {
    State::Job job;
    {
      std::lock_guard lock(state->mutex);
      if (!state->open || state->queue.empty()) {
        --state->running;
        return;
      }
      job = std::move(state->queue.front());
      state->queue.pop_front();
    }
    const std::string name = state->lookup(job.address);
    // Delivering under the lock is what lets Shutdown promise that no delivery outlives it.
    std::lock_guard lock(state->mutex);
    if (state->open) {
      job.delivery(job.address, name);
    }
  }
}

ResolverPool::ResolverPool(Lookup lookup, std::size_t maxConcurrent)
    : state_(std::make_shared<State>()) {
  state_->lookup = std::move(lookup);
  state_->maxConcurrent = maxConcurrent == 0 ? 1 : maxConcurrent;
}

ResolverPool::~ResolverPool() {
  Shutdown();
}

void ResolverPool::Request(std::string address, Delivery delivery) {
  std::lock_guard lock(state_->mutex);
  if (!state_->open) {
    return;
  }
  state_->queue.push_back({std::move(address), std::move(delivery)});
  if (state_->running >= state_->maxConcurrent) {
    return;
  }
  try {
    std::thread(Work, state_).detach();
    ++state_->running;
  } catch (const std::system_error&) {
    // No thread to be had now: the job waits for a running worker, or for the next request.
  }
}

void ResolverPool::DropQueued() {
  std::lock_guard lock(state_->mutex);
  state_->queue.clear();
}

void ResolverPool::Shutdown() {
  std::lock_guard lock(state_->mutex);
  state_->open = false;
  state_->queue.clear();
}

}  // namespace kalvoran
