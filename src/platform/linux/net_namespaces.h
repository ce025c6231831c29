#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kalvoran {

// A network namespace other than the host's, with the processes found in it (ascending).
struct ForeignNamespace {
  uint64_t inode = 0;
  std::vector<uint32_t> pids;
  // Where `ip netns` keeps it mounted, if it does: the way in when no process lives in it, as
  // when a process of the host made its sockets there and went back.
  std::string mount = {};
  // A descriptor of ours for it, where only sockets held by processes lead to it (borrowed from
  // whoever found it, valid while it is read).
  int heldFd = -1;
};

// Which network namespace each process lives in, grouped by the inode of /proc/PID/ns/net.
struct NetNamespaceMap {
  // The namespace of pid 1, or ours when pid 1's cannot be read; 0 when neither can.
  uint64_t hostInode = 0;
  // (pid, namespace inode) for every process whose namespace could be read, ascending pid.
  std::vector<std::pair<uint32_t, uint64_t>> pidInode;

  std::optional<uint64_t> InodeOf(uint32_t pid) const;
  // The namespaces other than the host's, ascending inode.
  std::vector<ForeignNamespace> Foreign() const;
};

// The inode a namespace link names ("net:[4026531840]"); nullopt for any other text.
std::optional<uint64_t> ParseNetNamespaceLink(std::string_view link);
// The namespace of procRoot/<process>/ns/net, where process is a pid or "self".
std::optional<uint64_t> ReadNetNamespaceInode(const std::string& procRoot,
                                              const std::string& process);
NetNamespaceMap DiscoverNetNamespaces(const std::string& procRoot,
                                      const std::vector<uint32_t>& pids);

// The container a process belongs to, from the text of its /proc/PID/cgroup: the name or short
// id the common engines put in the cgroup path; nullopt when no part of the path names one.
std::optional<std::string> ContainerNameFromCgroup(std::string_view cgroupText);
// `ip netns` names by namespace inode: the entries of netnsDir (normally /run/netns) are the
// namespaces themselves, mounted there.
std::map<uint64_t, std::string> ReadNamedNetNamespaces(const std::string& netnsDir);
// What the Container column shows for a process outside the host's namespace: its container's
// name, else the namespace's `ip netns` name, else the namespace inode.
std::string ContainerLabel(const std::optional<std::string>& cgroupName,
                           const std::map<uint64_t, std::string>& namedNamespaces, uint64_t inode);

}  // namespace kalvoran
