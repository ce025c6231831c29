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

// The namespace file at `path` when it is the namespace with this inode (namespace inodes are
// unique across every kind of namespace, so the inode alone tells it is that one); a link is
// followed only where `followLink` says so, as for the kernel's own below /proc.
UniqueFd OpenNetNamespaceFile(const std::string& path, uint64_t inode, bool followLink);

// The inode of the network namespace this thread runs in; 0 when it cannot be read.
uint64_t OwnNetNamespaceInode();

// A socket-diagnostics socket that answers for the namespace `namespaceFd` names, made on a
// thread of its own so that no thread of ours is ever left in another namespace; invalid, with
// the errno of what failed in `error`, when it could not be made.
UniqueFd OpenSockDiagSocketInNamespace(int namespaceFd, int& error);

}  // namespace kalvoran
