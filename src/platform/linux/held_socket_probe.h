#pragma once

#include <cstdint>

#include "sysutil/unique_fd.h"

namespace kalvoran {

// What one process's descriptor, listed as holding a socket, says of the socket's network
// namespace when asked through a copy of our own.
struct HeldSocketProbe {
  enum class Outcome {
    kNamespace,  // an IPv4 or IPv6 socket: `space` is its namespace, `netns` that one's inode
    kNotInet,    // a socket of another family, which no TCP or UDP table lists
    kChanged,    // the descriptor holds something else now, or nothing, or the process ended
    kRefused,    // we may not take a copy, or not ask the socket for its namespace
    kBusy,       // not asked: a copy taken earlier is still being closed, ask in a later look
  };
  Outcome outcome = Outcome::kChanged;
  uint64_t netns = 0;
  UniqueFd space;
};

// Takes a copy of descriptor `fd` of process `pid` and asks it for its namespace. The process's
// owner can put any file at that number between our listing and the copy (a FIFO, a file of a
// file system they serve), so nothing is asked of the copy before its own link, which the kernel
// writes without reaching any file system, names the socket `inode`; and the copy is closed by
// the shared DescriptorCloser, as the last close of such a file can wait without end.
HeldSocketProbe ProbeHeldSocket(uint32_t pid, int fd, uint64_t inode);

// The same for many sockets, which a look asks process by process: the process and our own
// descriptor folder stay open from one socket to the next.
class HeldSocketAsker {
 public:
  HeldSocketAsker();
  HeldSocketProbe Ask(uint32_t pid, int fd, uint64_t inode);

 private:
  UniqueFd ownFds_;
  uint32_t pid_ = 0;
  UniqueFd pidfd_;
  int pidfdError_ = 0;
};

// Whether this process has the rights the probe and the read of a namespace it finds need:
// taking other users' descriptors, asking a socket for its namespace, entering that namespace.
bool MayProbeHeldSockets();

}  // namespace kalvoran
