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

// What a thread opens inside another network namespace: a socket-diagnostics socket, which
// answers for that namespace wherever it is read later, and the namespace's sockstat files. The
// calling thread enters the namespace, opens them and goes back before anything else happens: no
// other code ever runs in a foreign namespace. `returned` is false only when going back failed;
// the thread is then lost to the foreign namespace and must do nothing more.
struct SocketsFromNamespace {
  std::vector<UniqueFd> sockets;  // empty when the namespace could not be entered
  UniqueFd sockstat;
  UniqueFd sockstat6;
  int enterError = 0;  // errno of the refused entry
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
  // For all the namespaces together. Each listing walks the kernel's tables shared by every
  // namespace, so one user who makes a thousand namespaces could otherwise make a look take
  // seconds; those not begun in time are left unread, and the view says so.
  std::chrono::milliseconds budget{1000};
};

enum class NamespaceRead {
  kRead,
  kUnreadable,  // neither source could read it, or all its processes ended
  kOutOfTime,   // the budget ran out before it was read
};

// One foreign namespace's tables, both families of each protocol.
struct NamespaceTables {
  uint64_t inode = 0;
  NamespaceRead read = NamespaceRead::kUnreadable;
  SocketDump tcp;
  SocketDump udp;
  // The listings it took, each a walk of one of the kernel's socket tables: none for a
  // namespace without sockets.
  unsigned listings = 0;
};

// Reads the TCP and UDP tables of every namespace given, on threads of our own (entering a
// namespace changes the thread that does it), a few namespaces at once. Each namespace is read
// once, through the first of its processes that is still in it; processes that ended or moved
// are passed over. Without one, the descriptor held for it or its `ip netns` mount lets us in.
// The tables come in the order of the namespaces.
std::vector<NamespaceTables> ReadForeignTables(const std::vector<ForeignNamespace>& namespaces,
                                               const ForeignTableOptions& options);

}  // namespace kalvoran
