#pragma once

#include <string>
#include <vector>

namespace kalvoran::bench {

// The calling thread's own clocks, as the scheduler keeps them: how long it ran on a core and
// how long it stood runnable waiting for one. What a stretch of wall time holds beyond both
// the thread spent blocked (a lock, a page, a read).
class ThreadClocks {
 public:
  ThreadClocks();
  ThreadClocks(const ThreadClocks&) = delete;
  ThreadClocks& operator=(const ThreadClocks&) = delete;
  ~ThreadClocks();

  struct Reading {
    double onCoreMs = 0;
    double waitingForCoreMs = 0;
  };
  // Both clocks now; zeros where the kernel keeps no scheduler statistics.
  Reading Read() const;

 private:
  int schedstat_ = -1;
};

// One thread of this process: its name, nice value and CPU time so far.
struct ThreadCpu {
  int id = 0;
  std::string name;
  int nice = 0;
  double cpuMs = 0;
  double systemMs = 0;  // of cpuMs, in the kernel on the thread's behalf
};
// Every thread of this process alive now.
std::vector<ThreadCpu> LiveThreads();
// The process's CPU time so far, every thread counted, ended ones included.
double ProcessCpuMs();
// One line per thread name and nice value: how many threads and their CPU since `before`
// (threads started since count from zero), then what threads that ended meanwhile used.
void PrintThreadCpu(const std::vector<ThreadCpu>& before, double processCpuBeforeMs);

}  // namespace kalvoran::bench
