#pragma once

#include <cstdint>
#include <vector>

#include "tables/port_tables.h"

namespace kalvoran {

// The outcome of reading one kernel table: its sockets, as rows whose holders are not known yet.
// kRefused means this source cannot serve the table at all (so another source should be tried);
// kFailed means it could but the read went wrong.
struct SocketDump {
  enum class Status { kOk, kRefused, kFailed, kNoMemory };
  Status status = Status::kOk;
  std::vector<SocketRow> sockets;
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
void FoldMappedIpv4(SocketRow& socket);

// Kernel TCP state (include/net/tcp_states.h) to the program's numbering; 0 for an unknown one.
uint32_t MapKernelTcpState(unsigned kernelState);

}  // namespace kalvoran
