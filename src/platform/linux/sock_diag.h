#pragma once

#include <linux/inet_diag.h>
#include <linux/netlink.h>

#include <cstdint>

#include "platform/linux/kernel_socket.h"
#include "sysutil/unique_fd.h"

namespace kalvoran {

// What a dump asks the kernel for beyond the sockets' ends and states.
struct DumpRequest {
  // Kernel TCP states as a bit mask (1 << state); the default is every state.
  uint32_t states = ~0u;
  // The byte counts of TCP sockets. The kernel fills a tcp_info for every socket it lists,
  // which makes a dump of a busy machine much slower, so only what shows them asks.
  bool byteCounts = true;
};

// Dumps the sockets of one protocol and address family through netlink socket diagnostics.
// kRefused when the kernel or a sandbox will not let us ask (no NETLINK_SOCK_DIAG, no diag
// module for the protocol or family, no permission).
SocketDump DumpSocketsByNetlink(SocketProtocol protocol, IpFamily family = IpFamily::kIpv4,
                                DumpRequest request = {});

// Both families' TCP sockets, IPv4 first, from one walk of the kernel's socket tables where a
// dump per family walks them twice (every family's sockets are in the same tables). kRefused
// where the kernel takes requests per family only.
SocketDump DumpTcpOfBothFamiliesByNetlink(DumpRequest request = {});

// A socket-diagnostics socket answers for the network namespace it was created in, wherever the
// thread that later reads it is.
UniqueFd OpenSockDiagSocket();
// As DumpSocketsByNetlink, over a socket opened before (invalid: kRefused). One dump per socket.
SocketDump DumpSocketsOnNetlink(UniqueFd fd, SocketProtocol protocol, IpFamily family,
                                DumpRequest request = {});

// One request to the kernel's socket diagnostics, a dump or an act on one socket (type and
// flags say which); the socket's ends are in the request's id.
struct SockDiagMessage {
  nlmsghdr header;
  inet_diag_req_v2 request;
};
SockDiagMessage MakeSockDiagMessage(uint16_t type, uint16_t flags, int family, int protocol);
// False (errno set) when the kernel did not take the whole message.
bool SendSockDiagMessage(int fd, const SockDiagMessage& message);

}  // namespace kalvoran
