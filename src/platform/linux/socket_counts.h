#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/linux/kernel_socket.h"

namespace kalvoran {

// How many sockets each table of one network namespace holds, as its sockstat files count them.
// Asking costs next to nothing, where listing a table walks the kernel's hash table shared by
// every namespace, however few of the sockets are that namespace's. The counts take in every
// socket a process can hold in a table (listeners, connections, bound UDP sockets), not the
// kernel's own time-wait and half-open rows, which no process holds.
struct SocketCounts {
  // Unknown where a file could not be read: that table must be listed to be known.
  std::optional<uint64_t> tcp4;
  std::optional<uint64_t> tcp6;
  std::optional<uint64_t> udp4;
  std::optional<uint64_t> udp6;

  std::optional<uint64_t> Of(SocketProtocol protocol, IpFamily family) const;
  // Both families of one protocol; unknown unless both are known.
  std::optional<uint64_t> Of(SocketProtocol protocol) const;
};

// The "inuse" count of one protocol's line ("TCP", "UDP6") of a sockstat file.
std::optional<uint64_t> SockstatInUse(std::string_view text, std::string_view protocol);

// The counts from a namespace's sockstat and sockstat6 files, open already; an invalid descriptor
// or a file that does not read as one leaves its counts unknown.
SocketCounts ReadSocketCounts(int sockstatFd, int sockstat6Fd);

}  // namespace kalvoran
