#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tables/port_tables.h"

namespace kalvoran {

// One socket as the kernel lists it, before its owners are known. Addresses and ports are in
// network byte order; state is already in the program's numbering (1..12). The address fields
// are used as in TcpRow: 32-bit for IPv4, the IPv6 ones for IPv6.
struct KernelSocket {
  uint32_t state = 0;
  uint32_t localAddr = 0;
  uint32_t localPort = 0;
  uint32_t remoteAddr = 0;
  uint32_t remotePort = 0;
  uint64_t inode = 0;
  IpFamily family = IpFamily::kIpv4;
  Ipv6Address localAddr6{};
  Ipv6Address remoteAddr6{};
  std::optional<SocketTraffic> traffic = std::nullopt;  // TCP only
  // The kernel's id of this very socket, never given to another while the machine runs; 0 where
  // the source names none (the /proc tables).
  uint64_t cookie = 0;
  // The network namespace the socket lives in, by inode; 0 for the one this program runs in.
  uint64_t netns = 0;
  // Whether an IPv6 socket takes IPv6 alone (IPV6_V6ONLY) or IPv4 as well; the kernel says so for
  // listeners and unconnected sockets only, and the /proc tables never.
  std::optional<bool> ipv6Only = std::nullopt;
  friend bool operator==(const KernelSocket&, const KernelSocket&) = default;
};

// The outcome of reading one kernel table. kRefused means this source cannot serve the table at
// all (so another source should be tried); kFailed means it could but the read went wrong.
struct SocketDump {
  enum class Status { kOk, kRefused, kFailed, kNoMemory };
  Status status = Status::kOk;
  std::vector<KernelSocket> sockets;
};

enum class SocketProtocol { kTcp, kUdp };

// One table of both families, IPv4 first, from a reader of one family. A kernel without IPv6
// refuses that half in every source; that is no failure, the table is simply IPv4 only.
template <typename DumpFamily>
SocketDump DumpBothFamilies(DumpFamily dumpFamily) {
  SocketDump dump = dumpFamily(IpFamily::kIpv4);
  if (dump.status != SocketDump::Status::kOk) {
    return dump;
  }
  SocketDump ipv6 = dumpFamily(IpFamily::kIpv6);
  if (ipv6.status == SocketDump::Status::kRefused) {
    return dump;
  }
  if (ipv6.status != SocketDump::Status::kOk) {
    return ipv6;
  }
  dump.sockets.insert(dump.sockets.end(), ipv6.sockets.begin(), ipv6.sockets.end());
  return dump;
}

// An IPv6 socket that talks IPv4 (its ends are ::ffff:a.b.c.d, or unspecified beside one that
// is) becomes the IPv4 socket it really is, so it is shown, counted and named as one.
void FoldMappedIpv4(KernelSocket& socket);

// Kernel TCP state (include/net/tcp_states.h) to the program's numbering; 0 for an unknown one.
uint32_t MapKernelTcpState(unsigned kernelState);

}  // namespace kalvoran
