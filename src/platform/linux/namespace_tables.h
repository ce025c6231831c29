#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/kernel_socket.h"
#include "platform/linux/net_namespaces.h"
#include "sysutil/unique_fd.h"

namespace kalvoran {

// Socket-diagnostics sockets made inside another network namespace. The calling thread enters
// the namespace, creates the sockets and goes back before anything else happens: no other code
// ever runs in a foreign namespace. `returned` is false only when going back failed; the thread
// is then lost to the foreign namespace and must do nothing more.
struct SocketsFromNamespace {
  std::vector<UniqueFd> sockets;  // empty when the namespace could not be entered
  int enterError = 0;             // errno of the refused entry
  bool returned = true;
};
SocketsFromNamespace OpenSockDiagSocketsIn(int namespaceFd, int homeFd, std::size_t count);

struct ForeignTableOptions {
  std::string procRoot = "/proc";
  bool useNetlink = true;    // enter the namespace (needs CAP_SYS_ADMIN)
  bool useProcFiles = true;  // else, or without it, /proc/PID/net of one of its processes
  bool byteCounts = true;    // TCP byte counts, where the kernel keeps them
  // A netlink answer that stalls longer than this ends that namespace's read.
  std::chrono::milliseconds timeLimit{2000};
};

// One foreign namespace's table of one protocol, both families.
struct NamespaceTable {
  uint64_t inode = 0;
  bool readable = false;  // false: neither source could read it, or all its processes ended
  SocketDump dump;
};

// Reads one protocol's table of every namespace given, on a thread of our own (entering a
// namespace changes the thread that does it). Each namespace is read once, through the first of
// its processes that is still in it; processes that ended or moved are passed over.
std::vector<NamespaceTable> ReadForeignTables(const std::vector<ForeignNamespace>& namespaces,
                                              SocketProtocol protocol,
                                              const ForeignTableOptions& options);

}  // namespace kalvoran
