#include "sysutil/work_threads.h"

#include <algorithm>
#include <thread>

namespace kalvoran {
namespace {

thread_local bool workKeptOnThisThread = false;

}  // namespace

KeepWorkOnThisThread::KeepWorkOnThisThread() : kept_(workKeptOnThisThread) {
  workKeptOnThisThread = true;
}

KeepWorkOnThisThread::~KeepWorkOnThisThread() {
  workKeptOnThisThread = kept_;
}

std::size_t WorkThreads(std::size_t wanted) {
  // Asked of the system once: it reads a file each time, and a look asks several times.
  static const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
  return std::min<std::size_t>(wanted, workKeptOnThisThread ? 1 : processors);
}

}  // namespace kalvoran
