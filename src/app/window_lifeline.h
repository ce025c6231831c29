#pragma once

#include <functional>
#include <memory>
#include <mutex>

class QObject;

namespace kalvoran {

// How a thread hands finished work to a window that may close at any moment. Threads hold the
// lifeline, never the window: once the window cuts it, posts go nowhere, and a call posted just
// before is dropped by Qt together with the window.
class WindowLifeline {
 public:
  explicit WindowLifeline(QObject* window) : window_(window) {}

  // Runs the call on the window's thread, unless the window is gone. Never blocks on the
  // window's thread.
  void Post(std::function<void()> call);
  // Called by the window as it goes; returns once no post is under way.
  void Cut();

 private:
  std::mutex mutex_;
  QObject* window_;
};

// Starts a thread nobody waits for: the window never blocks on it at closing. The thread runs
// below the window's priority, so its work never keeps the window waiting for a processor.
void RunDetached(std::function<void()> work);

}  // namespace kalvoran
