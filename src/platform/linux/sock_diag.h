#pragma once

#include <linux/inet_diag.h>
#include <linux/netlink.h>

#include <cstdint>
#include <cstring>

#include "platform/linux/kernel_socket.h"
#include "sysutil/unique_fd.h"

namespace kalvoran {

// The state kernels since 6.5 dump a socket in that is only bound (neither listening nor
// connecting) when asked for it: not one of the TCP tables' states. Such a socket is not listed,
// on any kernel: the /proc tables never list it, kernels before 6.5 never dump it, and asking for
// it makes every dump walk the kernel's whole table of bound ports as well (2 of 10 ms at every
// look at 10,000 connections).
inline constexpr unsigned kTcpBoundInactiveState = 13;
// Every state the kernel's TCP tables hold, as a bit mask (1 << state).
inline constexpr uint32_t kListedTcpStates = ~(1u << kTcpBoundInactiveState);

// What a dump asks the kernel for beyond the sockets' ends and states.
struct DumpRequest {
  // Kernel TCP states as a bit mask (1 << state).
  uint32_t states = kListedTcpStates;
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
// As DumpTcpOfBothFamiliesByNetlink, over a socket opened before (invalid: kRefused). After a
// refusal the socket can still take a request per family.
SocketDump DumpTcpOfBothFamiliesOnNetlink(int fd, DumpRequest request = {});

// A socket-diagnostics socket answers for the network namespace it was created in, wherever the
// thread that later reads it is.
UniqueFd OpenSockDiagSocket();
// As DumpSocketsByNetlink, over a socket opened before (invalid: kRefused). A socket takes one
// request after another, each once the answer to the one before was read to its end.
SocketDump DumpSocketsOnNetlink(int fd, SocketProtocol protocol, IpFamily family,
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

// The cookie an id carries (0 where it names none), and the id naming that cookie as well.
inline uint64_t SocketCookieOf(const inet_diag_sockid& id) {
  if (id.idiag_cookie[0] == INET_DIAG_NOCOOKIE && id.idiag_cookie[1] == INET_DIAG_NOCOOKIE) {
    return 0;
  }
  return uint64_t{id.idiag_cookie[0]} | uint64_t{id.idiag_cookie[1]} << 32;
}
inline void SetSocketCookie(inet_diag_sockid& id, uint64_t cookie) {
  id.idiag_cookie[0] = static_cast<uint32_t>(cookie);
  id.idiag_cookie[1] = static_cast<uint32_t>(cookie >> 32);
}

// The id that names one socket by its two ends.
inline inet_diag_sockid SockDiagIdOf(const SocketRow& ends) {
  inet_diag_sockid id{};
  id.idiag_sport = static_cast<uint16_t>(ends.localPort);
  id.idiag_dport = static_cast<uint16_t>(ends.remotePort);
  id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  if (ends.family == IpFamily::kIpv6) {
    std::memcpy(id.idiag_src, ends.localAddr6.bytes.data(), 16);
    std::memcpy(id.idiag_dst, ends.remoteAddr6.bytes.data(), 16);
    id.idiag_if = ends.localAddr6.scopeId != 0 ? ends.localAddr6.scopeId : ends.remoteAddr6.scopeId;
  } else {
    id.idiag_src[0] = ends.localAddr;
    id.idiag_dst[0] = ends.remoteAddr;
  }
  return id;
}

}  // namespace kalvoran
