/*
 * Identifies the program file of another process and resolves paths as that process sees them,
 * through an open /proc descriptor. StatRunningProgram records the file's device and inode, and
 * IsSameFile compares later stats with them. OpenInProcessRoot performs lookups inside the
 * process's root, which PathLeadsTo uses when our own view does not lead to the file. No state is
 * kept, and a failed system call yields an empty or false result.
 */
#include "platform/linux/running_program.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/proc_process.h"

namespace kalvoran {
namespace {

bool SameEntry(int procFd, uint32_t pid, const char* name, const char* ours) {
  struct stat theirs {};
  struct stat mine {};
  // The flags of 0 make fstatat follow the link, so the root directory or namespace behind it is
  // compared, not the link in /proc. An entry that cannot be read counts as different.
  return ::fstatat(procFd, ProcPidPath(pid, name).c_str(), &theirs, 0) == 0 &&
         ::stat(ours, &mine) == 0 && theirs.st_dev == mine.st_dev && theirs.st_ino == mine.st_ino;
}

}  // namespace

std::optional<RunningFile> StatRunningProgram(int procFd, uint32_t pid) {
  struct statx info {};
  // Following the link reaches the program file itself, wherever it lives.
  if (::statx(procFd, ProcPidPath(pid, "exe").c_str(), AT_STATX_SYNC_AS_STAT,
              STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
    return std::nullopt;
  }
  RunningFile file;
  // statx splits the device number; makedev joins it into the form of st_dev that IsSameFile
  // compares.
  file.device = makedev(info.stx_dev_major, info.stx_dev_minor);
  file.inode = info.stx_ino;
  file.owner = info.stx_uid;
  file.mode = info.stx_mode;
  file.times.modification = info.stx_mtime.tv_sec;
  // Not every file system records a birth time; without the mask bit the field means nothing.
  if ((info.stx_mask & STATX_BTIME) != 0) {
    file.times.birth = info.stx_btime.tv_sec;
  }
  return file;
}

bool IsSameFile(const struct stat& info, const RunningFile& file) {
  // Inode numbers are unique only within one device, so both must match.
  return info.st_dev == file.device && info.st_ino == file.inode;
}

UniqueFd OpenInProcessRoot(int procFd, uint32_t pid, const std::string& path, int flags) {
  const UniqueFd root(
      ::openat(procFd, ProcPidPath(pid, "root").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root.Valid()) {
    return UniqueFd();
  }
  open_how how{};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  // Magic links, such as /proc/[pid]/exe, jump straight to their target without walking a path and
  // could leave the root, so they are refused.
  how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
  long fd = -1;
  do {
    fd = ::syscall(SYS_openat2, root.Get(), path.c_str(), &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  return UniqueFd(static_cast<int>(fd));
}

bool PathLeadsTo(int procFd, uint32_t pid, const std::string& path, const RunningFile& file) {
  struct stat info {};
  // Our view costs a single call, so it is tried before the process's root.
  if (::stat(path.c_str(), &info) == 0 && IsSameFile(info, file)) {
    return true;
  }
  const UniqueFd inRoot = OpenInProcessRoot(procFd, pid, path, O_PATH);
  return inRoot.Valid() && ::fstat(inRoot.Get(), &info) == 0 && IsSameFile(info, file);
}

bool SharesOurView(int procFd, uint32_t pid) {
  return SameEntry(procFd, pid, "root", "/") &&
         SameEntry(procFd, pid, "ns/user", "/proc/self/ns/user");
}

}  // namespace kalvoran
