/*
 * Opens network namespaces as descriptors, by path or by inode, and gets a diagnostics socket from
 * inside one without moving the calling thread. The lookups by inode all go through
 * OpenNetNamespaceFile, which hands a descriptor over only when its inode matches, so a stale pid
 * or name yields an invalid one.
 */
#include "platform/linux/net_namespace_entry.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/namespace_tables.h"
#include "platform/linux/net_namespaces.h"
#include "platform/linux/socket_owners.h"

namespace kalvoran {
namespace {

UniqueFd OpenThroughProcess(const std::string& procRoot, uint32_t pid, uint64_t inode) {
  // The link below /proc is the kernel's own and must be followed.
  return OpenNetNamespaceFile(procRoot + "/" + std::to_string(pid) + "/ns/net", inode, true);
}

}  // namespace

UniqueFd OpenNetNamespaceFile(const std::string& path, uint64_t inode, bool followLink) {
  UniqueFd fd(::open(path.c_str(),
                     O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (followLink ? 0 : O_NOFOLLOW)));
  struct stat info {};
  // Checked on the opened descriptor, not on the path, which could lead elsewhere by the time it
  // is used.
  if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0 || info.st_ino != inode) {
    return UniqueFd();
  }
  return fd;
}

// Tries the hint, then the mounts, then each listed process, so the full scan comes last; a source
// that fails just passes on to the next. Inode 0 stands for an unknown namespace and is turned
// away before any of them.
UniqueFd OpenNetNamespaceByInode(uint64_t inode, uint32_t hintPid,
                                 const NetNamespaceEntryOptions& options) {
  if (inode == 0) {
    return UniqueFd();
  }
  if (hintPid != 0) {
    if (UniqueFd fd = OpenThroughProcess(options.procRoot, hintPid, inode); fd.Valid()) {
      return fd;
    }
  }
  const std::map<uint64_t, std::string> mounted = ReadNamedNetNamespaces(options.netnsDir);
  if (const auto found = mounted.find(inode); found != mounted.end()) {
    if (UniqueFd fd = OpenNetNamespaceFile(options.netnsDir + "/" + found->second, inode, false);
        fd.Valid()) {
      return fd;
    }
  }
  for (const uint32_t pid : ReadProcessIds(options.procRoot).value_or(std::vector<uint32_t>())) {
    if (UniqueFd fd = OpenThroughProcess(options.procRoot, pid, inode); fd.Valid()) {
      return fd;
    }
  }
  return UniqueFd();
}

uint64_t OwnNetNamespaceInode() {
  struct stat info {};
  return ::stat("/proc/thread-self/ns/net", &info) == 0 ? info.st_ino : 0;
}

UniqueFd OpenSockDiagSocketInNamespace(int namespaceFd, int& error) {
  SocketsFromNamespace opened;
  // errno belongs to the thread that set it: the worker hands its own over.
  error = EIO;
  // The jthread joins as this block ends, so opened and error, which the worker writes through
  // references, are read below only once it is done.
  try {
    // The thread goes back home before it ends; if it cannot, it ends where it is, and no other
    // work ever runs on it.
    std::jthread worker([&] {
      const UniqueFd home(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
      if (!home.Valid()) {
        error = errno;
        return;
      }
      opened = OpenSockDiagSocketsIn(namespaceFd, home.Get(), 1);
      if (opened.enterError != 0) {
        error = opened.enterError;
      } else if (opened.sockets.empty() || !opened.sockets.front().Valid()) {
        error = errno;
      }
    });
  } catch (const std::system_error&) {
    error = EAGAIN;
    return UniqueFd();
  }
  if (opened.sockets.empty() || !opened.sockets.front().Valid()) {
    return UniqueFd();
  }
  // The worker leaves error alone on success, so the EIO from the start is cleared here.
  error = 0;
  return std::move(opened.sockets.front());
}

}  // namespace kalvoran
