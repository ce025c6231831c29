#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/linux/unique_fd.h"
#include "sysutil/file_date.h"

namespace kalvoran {

// The program file a process runs, as /proc/[pid]/exe reaches it: the file itself, also when it
// was deleted or replaced on disk since, and whatever the process's view of the file system.
struct RunningFile {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint32_t owner = 0;
  uint32_t mode = 0;
  FileTimes times;
};

// nullopt when the process is gone or its program may not be looked at.
std::optional<RunningFile> StatRunningProgram(int procFd, uint32_t pid);

// True when the stat of a path names the running file itself.
bool IsSameFile(const struct stat& info, const RunningFile& file);

// Opens a path inside a process's root directory the way that process resolves it: absolute
// links and ".." stay inside that root. The path is absolute in the process's view.
UniqueFd OpenInProcessRoot(int procFd, uint32_t pid, const std::string& path, int flags);

}  // namespace kalvoran
