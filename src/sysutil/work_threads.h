#pragma once

#include <cstddef>

namespace kalvoran {

// Work that reads every process can split over threads and finish sooner, which pays when
// someone waits for it. A look repeated in the background every second is better kept on the
// thread that asks for it: starting threads, and the kernel's structures shared between cores,
// cost more CPU than the split saves (a third more for a live look at 500 processes), and nobody
// waits for that look.
//
// While a KeepWorkOnThisThread lives, work started on its thread runs there alone.
class KeepWorkOnThisThread {
 public:
  KeepWorkOnThisThread();
  ~KeepWorkOnThisThread();
  KeepWorkOnThisThread(const KeepWorkOnThisThread&) = delete;
  KeepWorkOnThisThread& operator=(const KeepWorkOnThisThread&) = delete;

 private:
  bool kept_;
};

// The threads work may use that would like `wanted`: no more than the processors this program
// may run on, and 1 while the calling thread keeps its work.
std::size_t WorkThreads(std::size_t wanted);

}  // namespace kalvoran
