/*
 * Reads CPU times from /proc and getrusage, to show where a benchmark's time went. ThreadClocks
 * follows one thread in nanosecond counters, while LiveThreads takes a coarser snapshot of all
 * threads in clock ticks. For a report, take LiveThreads and ProcessCpuMs before the work and hand
 * both to PrintThreadCpu after it.
 */
#include "thread_clocks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <utility>

namespace kalvoran::bench {
namespace {

// At 100 ticks a second, 25 ticks are 250 ms.
double TicksToMs(long long ticks) {
  return static_cast<double>(ticks) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

// The path resolves when it is opened, so the object follows the thread that constructed it.
ThreadClocks::ThreadClocks() : schedstat_(::open("/proc/thread-self/schedstat", O_RDONLY)) {}

ThreadClocks::~ThreadClocks() {
  if (schedstat_ >= 0) {
    ::close(schedstat_);
  }
}

ThreadClocks::Reading ThreadClocks::Read() const {
  Reading reading;
  char text[128];
  if (schedstat_ < 0) {
    return reading;
  }
  // Reading from offset 0 fetches fresh figures through the same descriptor, without a seek. One
  // byte is kept for the terminator.
  const ssize_t length = ::pread(schedstat_, text, sizeof text - 1, 0);
  if (length <= 0) {
    return reading;
  }
  text[length] = '\0';
  char* end = nullptr;
  // The first two numbers are nanoseconds: "5000000 2000000 12" gives 5 ms on a core and 2 ms
  // waiting.
  const unsigned long long onCore = std::strtoull(text, &end, 10);
  const unsigned long long waiting = std::strtoull(end, nullptr, 10);
  reading.onCoreMs = static_cast<double>(onCore) / 1e6;
  reading.waitingForCoreMs = static_cast<double>(waiting) / 1e6;
  return reading;
}

std::vector<ThreadCpu> LiveThreads() {
  std::vector<ThreadCpu> threads;
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) {
    return threads;
  }
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] == '.') {
      continue;
    }
    std::ifstream file(std::string("/proc/self/task/") + entry->d_name + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    // A thread name may itself hold spaces or brackets, so it runs from the first opening bracket
    // to the last closing one. A thread that ended since the listing yields no text and is
    // skipped.
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) {
      continue;
    }
    // After the name: state (field 3) ... utime (14), stime (15) ... nice (19).
    std::istringstream fields(stat.substr(close + 2));
    // values[0] is field 3, so field n sits at n - 3: utime at 11, stime at 12, nice at 16. Hence
    // 17 values are enough.
    std::vector<std::string> values;
    for (std::string value; fields >> value && values.size() < 17;) {
      values.push_back(value);
    }
    if (values.size() < 17) {
      continue;
    }
    ThreadCpu thread;
    thread.id = std::atoi(entry->d_name);
    thread.name = stat.substr(open + 1, close - open - 1);
    thread.cpuMs = TicksToMs(std::atoll(values[11].c_str()) + std::atoll(values[12].c_str()));
    thread.systemMs = TicksToMs(std::atoll(values[12].c_str()));
    thread.nice = std::atoi(values[16].c_str());
    threads.push_back(std::move(thread));
  }
  ::closedir(tasks);
  return threads;
}

double ProcessCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& value) {
    return static_cast<double>(value.tv_sec) * 1e3 + static_cast<double>(value.tv_usec) / 1e3;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void PrintThreadCpu(const std::vector<ThreadCpu>& before, double processCpuBeforeMs) {
  std::map<int, double> earlier;
  for (const ThreadCpu& thread : before) {
    earlier[thread.id] = thread.cpuMs;
  }
  std::map<std::pair<std::string, int>, std::pair<int, double>> byName;
  double liveMs = 0;
  for (const ThreadCpu& thread : LiveThreads()) {
    const auto found = earlier.find(thread.id);
    // A thread at 400 ms before and 650 ms now counts 250 ms; one not seen before counts in full.
    const double since = thread.cpuMs - (found != earlier.end() ? found->second : 0.0);
    auto& [count, cpu] = byName[{thread.name, thread.nice}];
    ++count;
    cpu += since;
    liveMs += since;
  }
  std::printf("CPU by thread (name, nice: threads alive now, their CPU since the start):\n");
  for (const auto& [key, figures] : byName) {
    std::printf("  %-16s nice %3d: %3d threads, %7.0f ms\n", key.first.c_str(), key.second,
                figures.first, figures.second);
  }
  // The remainder: 1000 ms for the process less 700 ms for live threads leaves 300 ms. It is
  // approximate, as the two figures come from different sources at slightly different moments.
  std::printf("  threads that ended meanwhile: about %.0f ms\n",
              ProcessCpuMs() - processCpuBeforeMs - liveMs);
}

}  // namespace kalvoran::bench
