/*
 * Passes finished work from detached threads to the window's event queue.
 */
#include "app/window_lifeline.h"

#include <QMetaObject>
#include <QObject>

#include <thread>

#include "platform/linux/thread_priority.h"

namespace kalvoran {

void WindowLifeline::Post(std::function<void()> call) {
  // The lock covers both the check and the queueing, so Cut cannot return, and the window go,
  // between them.
  const std::lock_guard lock(mutex_);
  if (window_ == nullptr) {
    return;
  }
  QMetaObject::invokeMethod(window_, std::move(call), Qt::QueuedConnection);
}

void WindowLifeline::Cut() {
  const std::lock_guard lock(mutex_);
  window_ = nullptr;
}

void RunDetached(std::function<void()> work) {
  std::thread([work = std::move(work)] {
    NameCurrentThread("kalvoran-work");
    LowerCurrentThreadPriority();
    work();
  }).detach();
}

}  // namespace kalvoran
