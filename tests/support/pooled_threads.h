#pragma once

#include <dirent.h>

#include <fstream>
#include <string>

namespace kalvoran {

// How long Qt's pooled threads of this process have run so far, in nanoseconds, by the
// scheduler's own clock. It grows whenever painting hands a part of its work to them; an idle
// pooled thread does not run at all.
inline unsigned long long PooledThreadsRunTime() {
  unsigned long long total = 0;
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) {
    return total;
  }
  while (const dirent* entry = ::readdir(tasks)) {
    const std::string task = std::string("/proc/self/task/") + entry->d_name;
    std::string name;
    std::getline(std::ifstream(task + "/comm"), name);
    unsigned long long ran = 0;
    if (name == "Thread (pooled)" && std::ifstream(task + "/schedstat") >> ran) {
      total += ran;
    }
  }
  ::closedir(tasks);
  return total;
}

}  // namespace kalvoran
