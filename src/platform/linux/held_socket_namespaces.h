#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "platform/linux/held_socket_probe.h"
#include "platform/linux/socket_owners.h"
#include "sysutil/unique_fd.h"

namespace kalvoran {

// The network namespaces that only sockets held by processes lead to: a process that made its
// sockets in a namespace of its own and went back, or handed them to another and ended, leaves
// a namespace no process lives in and no `ip netns` name points at.
//
// Only sockets no listing of the look shows are asked, each once in its life: a desktop holds
// thousands of sockets of other families, which no listing ever shows. What each answered is
// kept by socket inode for as long as some process holds the socket.
class HeldSocketNamespaces {
 public:
  using Probe = std::function<HeldSocketProbe(uint32_t pid, int fd, uint64_t inode)>;
  // For a look that is the only one (a one-time export, a check before it): no later look
  // would ask what it leaves, and a desktop holds thousands of sockets that are not IPv4 or
  // IPv6, which cannot be told apart before they are asked.
  static constexpr std::size_t kMaxProbesOnce = 16384;

  struct Options {
    // Sockets asked in one look: a user who opens sockets by the thousand delays one look by
    // a bounded time, and the rest are asked in later looks.
    std::size_t maxProbesPerLook = 512;
    // Namespaces kept open between looks, each a descriptor of ours.
    std::size_t maxNamespaces = 64;
    // How a socket is asked; by default, through a HeldSocketAsker made for the look.
    Probe probe = nullptr;
  };

  struct Hidden {
    uint64_t inode = 0;
    UniqueFd space;  // ours to keep
  };
  struct Found {
    std::vector<Hidden> namespaces;  // ascending inode
    // Sockets left unasked for the bound on probes, and namespaces left closed for the bound on
    // how many are kept: their sockets are not shown.
    std::size_t unaskedSockets = 0;
    std::size_t unopenedNamespaces = 0;
  };

  HeldSocketNamespaces() : HeldSocketNamespaces(Options{}) {}
  explicit HeldSocketNamespaces(Options options) : options_(std::move(options)) {}

  // held: every socket descriptor the owners' search knows of now. listedIn: the namespace of
  // the listing of this look that shows the socket, if one does; asked once per socket, when
  // it is new. known: whether the namespace is found otherwise (the host's, a process's, a
  // mounted one). The namespaces found come with a descriptor each to enter them.
  Found Look(std::span<const HeldDescriptor> held,
             const std::function<std::optional<uint64_t>(uint64_t)>& listedIn,
             const std::function<bool(uint64_t)>& known);

  // Sockets asked since this was made.
  std::size_t ProbesMade() const { return probesMade_; }

 private:
  // What is known of one held socket. A listed socket's namespace is the listing's: it is never
  // asked unless that namespace comes to be found through sockets only.
  struct Socket {
    enum class State { kUnasked, kNamespace, kNotInet, kRefused };
    State state = State::kUnasked;
    uint64_t netns = 0;
    uint64_t seenInLook = 0;
  };

  Options options_;
  std::unordered_map<uint64_t, Socket> sockets_;
  // The hidden namespaces of the last look, by inode, open.
  std::unordered_map<uint64_t, UniqueFd> open_;
  uint64_t look_ = 0;
  std::size_t probesMade_ = 0;
};

}  // namespace kalvoran
