#include "platform/linux/thread_priority.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kalvoran {
namespace {

// Ten steps of nice give a runnable thread about a tenth of the processor share of a normal
// one, enough that the window's thread is scheduled at once when it wakes, while the work still
// moves on beside a busy machine's other programs.
constexpr int kBackgroundNice = 10;

}  // namespace

void LowerCurrentThreadPriority() {
  // On Linux a nice value belongs to one thread; the thread id selects the calling thread only.
  const auto threadId = static_cast<id_t>(::syscall(SYS_gettid));
  const int current = ::getpriority(PRIO_PROCESS, threadId);
  if (current < kBackgroundNice) {
    ::setpriority(PRIO_PROCESS, threadId, kBackgroundNice);
  }
}

void NameCurrentThread(const char* name) {
  ::pthread_setname_np(::pthread_self(), name);
}

}  // namespace kalvoran
