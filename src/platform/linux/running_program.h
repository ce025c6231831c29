#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

#include "sysutil/file_date.h"
#include "sysutil/unique_fd.h"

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

// True when a path names the running file, in our view or inside the process's root.
bool PathLeadsTo(int procFd, uint32_t pid, const std::string& path, const RunningFile& file);

// Whether the process looks at the file system from our own root directory, and changed its
// view, if at all, only with the powers of our own user namespace: what our file system and our
// package database say about a path then holds for it too.
bool SharesOurView(int procFd, uint32_t pid);

}  // namespace kalvoran
