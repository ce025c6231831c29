/*
 * Queues a few jobs and checks that they run in order, on one thread other than the caller's, and
 * at a lower priority. Each job records its own thread, nice value and policy; the caller checks
 * the records once the last job has signalled.
 */
#include "platform/linux/background_queue.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <vector>

namespace kalvoran {
namespace {

struct JobRun {
  int order = 0;
  pid_t thread = 0;
  int nice = 0;
  int policy = 0;
};

// On Linux the nice value belongs to a thread, and PRIO_PROCESS accepts a thread id.
int NiceOf(pid_t thread) {
  return ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
}

TEST(BackgroundQueue, RunsJobsInOrderOnOneThreadBelowTheCallersPriority) {
  constexpr int kJobs = 5;
  std::mutex mutex;
  std::vector<JobRun> runs;
  std::promise<void> lastDone;
  for (int order = 0; order < kJobs; ++order) {
    // The order is captured by copy because the loop moves on before a job may run.
    RunInBackground([&, order] {
      const pid_t thread = ::gettid();
      const std::lock_guard lock(mutex);
      runs.push_back({order, thread, NiceOf(thread), ::sched_getscheduler(0)});
      if (order == kJobs - 1) {
        lastDone.set_value();
      }
    });
  }
  lastDone.get_future().wait();

  // The last job signals while it holds the mutex, so this lock also waits until it has let go.
  const std::lock_guard lock(mutex);
  ASSERT_EQ(runs.size(), static_cast<std::size_t>(kJobs));
  for (int order = 0; order < kJobs; ++order) {
    const JobRun& run = runs[static_cast<std::size_t>(order)];
    EXPECT_EQ(run.order, order);
    EXPECT_EQ(run.thread, runs.front().thread);
    EXPECT_NE(run.thread, ::gettid());
    // A higher nice value means a lower priority; the idle policy counts as well, whatever the
    // nice value.
    EXPECT_TRUE(run.nice > NiceOf(::gettid()) || run.policy == SCHED_IDLE)
        << "nice " << run.nice << ", policy " << run.policy;
  }
}

}  // namespace
}  // namespace kalvoran
