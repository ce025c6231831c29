#pragma once

#include <cstdint>
#include <string>

#include "sysutil/unique_fd.h"

namespace kalvoran {

struct NetNamespaceEntryOptions {
  std::string procRoot = "/proc";
  std::string netnsDir = "/run/netns";
};

// The network namespace with this inode, opened through `hintPid` when that process is still in
// it, else through any `ip netns` mount or any process in it; invalid when none can be found.
// Only a file that is that very namespace is taken.
UniqueFd OpenNetNamespaceByInode(uint64_t inode, uint32_t hintPid,
                                 const NetNamespaceEntryOptions& options = {});

// The inode of the network namespace this thread runs in; 0 when it cannot be read.
uint64_t OwnNetNamespaceInode();

// A socket-diagnostics socket that answers for the namespace `namespaceFd` names, made on a
// thread of its own so that no thread of ours is ever left in another namespace; invalid, with
// the errno of what failed in `error`, when it could not be made.
UniqueFd OpenSockDiagSocketInNamespace(int namespaceFd, int& error);

}  // namespace kalvoran
