#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kalvoran {

// One background thread that runs only the newest job handed to it: a job still waiting when
// a newer one comes is dropped unrun. The thread is never waited for; dropping the worker tells
// it to end once its current job is done. It runs below the window's priority, under the given
// name (at most 15 characters).
class LatestJobWorker {
 public:
  explicit LatestJobWorker(const char* threadName);
  LatestJobWorker(const LatestJobWorker&) = delete;
  LatestJobWorker& operator=(const LatestJobWorker&) = delete;
  ~LatestJobWorker();

  void Submit(std::function<void()> job);

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::optional<std::function<void()>> pending;
    bool stopping = false;
  };
  static void Run(const std::shared_ptr<State>& state, const std::string& threadName);

  std::shared_ptr<State> state_;
};

}  // namespace kalvoran
