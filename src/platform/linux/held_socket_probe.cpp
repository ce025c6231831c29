/*
 * Asks a socket held by another process which network namespace it lives in. Ask opens the process
 * by pid, duplicates its descriptor into ours, checks that the copy is still the expected socket,
 * then reads its family and its namespace; a step that fails ends the probe with an outcome saying
 * why. The process handle and its error are kept between calls, so calls grouped by pid open it
 * once.
 */
#include "platform/linux/held_socket_probe.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/linux/descriptor_closer.h"

namespace kalvoran {
namespace {

HeldSocketProbe Outcome(HeldSocketProbe::Outcome outcome) {
  HeldSocketProbe probe;
  probe.outcome = outcome;
  return probe;
}

bool IsRefusal(int error) {
  return error == EPERM || error == EACCES;
}

// Whether our descriptor `copy` is the socket `inode`: its link below our descriptor folder is
// made from the file's name alone, which for a socket the kernel writes itself.
bool IsThatSocket(int ownFds, int copy, uint64_t inode) {
  char name[16];
  char expected[40];
  char link[40];
  std::snprintf(name, sizeof name, "%d", copy);
  const int expectedLength = std::snprintf(expected, sizeof expected, "socket:[%llu]",
                                           static_cast<unsigned long long>(inode));
  const ssize_t length = ::readlinkat(ownFds, name, link, sizeof link);
  // readlinkat adds no terminator and gives -1 on failure, so the length is compared first. Inode
  // 4321 makes "socket:[4321]", 13 characters; the longest inode makes 29, so a link cut off at 40
  // cannot match.
  return length == expectedLength &&
         std::memcmp(link, expected, static_cast<std::size_t>(length)) == 0;
}

// Our copy of another process's descriptor, closed away from this thread.
struct Copy {
  explicit Copy(UniqueFd copy) : fd(std::move(copy)) {}
  UniqueFd fd;
  Copy(const Copy&) = delete;
  Copy& operator=(const Copy&) = delete;
  ~Copy() { DescriptorCloser::Shared().Close(std::move(fd)); }
};

}  // namespace

HeldSocketAsker::HeldSocketAsker()
    : ownFds_(::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

HeldSocketProbe HeldSocketAsker::Ask(uint32_t pid, int fd, uint64_t inode) {
  using Result = HeldSocketProbe::Outcome;
  // A failed open is kept too: further calls for the same pid get the same answer without a new
  // try.
  if (pid != pid_) {
    pid_ = pid;
    pidfd_ = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U)));
    pidfdError_ = pidfd_.Valid() ? 0 : errno;
  }
  if (!pidfd_.Valid()) {
    return Outcome(IsRefusal(pidfdError_) ? Result::kRefused : Result::kChanged);
  }
  if (DescriptorCloser::Shared().Stuck()) {
    return Outcome(Result::kBusy);
  }
  // Held until Ask returns, so every path below hands the copy to the closer.
  const Copy held{UniqueFd(static_cast<int>(::syscall(SYS_pidfd_getfd, pidfd_.Get(), fd, 0U)))};
  const UniqueFd& copy = held.fd;
  if (!copy.Valid()) {
    return Outcome(IsRefusal(errno) ? Result::kRefused : Result::kChanged);
  }
  if (!ownFds_.Valid() || !IsThatSocket(ownFds_.Get(), copy.Get(), inode)) {
    return Outcome(Result::kChanged);
  }
  int domain = 0;
  socklen_t size = sizeof domain;
  if (::getsockopt(copy.Get(), SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0) {
    return Outcome(Result::kChanged);
  }
  if (domain != AF_INET && domain != AF_INET6) {
    return Outcome(Result::kNotInet);
  }
  HeldSocketProbe probe;
  // The ioctl returns a new descriptor, so the namespace stays open after the socket's copy is
  // closed.
  probe.space = UniqueFd(::ioctl(copy.Get(), SIOCGSKNS));
  struct stat info {};
  if (!probe.space.Valid() || ::fstat(probe.space.Get(), &info) != 0) {
    return Outcome(IsRefusal(errno) ? Result::kRefused : Result::kChanged);
  }
  probe.outcome = Result::kNamespace;
  probe.netns = info.st_ino;
  return probe;
}

HeldSocketProbe ProbeHeldSocket(uint32_t pid, int fd, uint64_t inode) {
  return HeldSocketAsker().Ask(pid, fd, inode);
}

bool MayProbeHeldSockets() {
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capget, &header, data) != 0) {
    return false;
  }
  for (const int right : {CAP_SYS_ADMIN, CAP_SYS_PTRACE, CAP_NET_ADMIN}) {
    // Version 3 splits each set into 32-bit words: CAP_SYS_ADMIN is 21, so bit 21 of word 0. A
    // right that is permitted but not effective fails the check.
    if ((data[CAP_TO_INDEX(right)].effective & CAP_TO_MASK(right)) == 0) {
      return false;
    }
  }
  return true;
}

}  // namespace kalvoran
