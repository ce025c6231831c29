#include "sysutil/work_threads.h"

#include <algorithm>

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
  return workKeptOnThisThread ? std::min<std::size_t>(wanted, 1) : wanted;
}

}  // namespace kalvoran
