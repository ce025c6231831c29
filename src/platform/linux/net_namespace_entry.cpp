#include "platform/linux/net_namespace_entry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/linux/namespace_tables.h"

namespace kalvoran {
namespace {

// The namespace file at `path` (relative to `dirFd`) when it is the namespace asked for. Namespace
// inodes are unique across every kind of namespace, so the inode alone tells it is that one.
UniqueFd OpenIfNamespace(int dirFd, const char* path, int flags, uint64_t inode) {
  UniqueFd fd(::openat(dirFd, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | flags));
  struct stat info {};
  if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0 || info.st_ino != inode) {
    return UniqueFd();
  }
  return fd;
}

UniqueFd OpenThroughProcess(const std::string& procRoot, uint32_t pid, uint64_t inode) {
  // The link below /proc is the kernel's own and must be followed; nothing else is.
  return OpenIfNamespace(AT_FDCWD, (procRoot + "/" + std::to_string(pid) + "/ns/net").c_str(), 0,
                         inode);
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

UniqueFd OpenThroughMounts(const std::string& netnsDir, uint64_t inode) {
  const DirHandle dir(::opendir(netnsDir.c_str()));
  if (!dir) {
    return UniqueFd();
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    if (entry->d_name[0] == '.') {
      continue;
    }
    if (UniqueFd fd = OpenIfNamespace(::dirfd(dir.get()), entry->d_name, O_NOFOLLOW, inode);
        fd.Valid()) {
      return fd;
    }
  }
  return UniqueFd();
}

UniqueFd OpenThroughAnyProcess(const std::string& procRoot, uint64_t inode) {
  const DirHandle dir(::opendir(procRoot.c_str()));
  if (!dir) {
    return UniqueFd();
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name(entry->d_name);
    uint32_t pid = 0;
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ptr !=
        name.data() + name.size()) {
      continue;
    }
    if (UniqueFd fd = OpenThroughProcess(procRoot, pid, inode); fd.Valid()) {
      return fd;
    }
  }
  return UniqueFd();
}

}  // namespace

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
  if (UniqueFd fd = OpenThroughMounts(options.netnsDir, inode); fd.Valid()) {
    return fd;
  }
  return OpenThroughAnyProcess(options.procRoot, inode);
}

uint64_t OwnNetNamespaceInode() {
  struct stat info {};
  return ::stat("/proc/thread-self/ns/net", &info) == 0 ? info.st_ino : 0;
}

UniqueFd OpenSockDiagSocketInNamespace(int namespaceFd, int& error) {
  SocketsFromNamespace opened;
  // errno belongs to the thread that set it: the worker hands its own over.
  error = EIO;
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
  error = 0;
  return std::move(opened.sockets.front());
}

}  // namespace kalvoran
