#include "platform/linux/sock_diag.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>

#include "sysutil/unique_fd.h"

namespace kalvoran {
namespace {

constexpr std::size_t kReceiveBufferSize = 64 * 1024;

bool IsRefusal(int error) {
  return error == EPERM || error == EACCES || error == ENOENT || error == EOPNOTSUPP ||
         error == EPROTONOSUPPORT || error == EAFNOSUPPORT || error == EINVAL;
}

int AddressFamily(IpFamily family) {
  return family == IpFamily::kIpv6 ? AF_INET6 : AF_INET;
}

// Sends one request to the kernel's end of the netlink socket, whole or not at all.
bool SendToKernel(int fd, const void* message, std::size_t size) {
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  return fd >= 0 && ::sendto(fd, message, size, 0, reinterpret_cast<const sockaddr*>(&kernel),
                             sizeof kernel) == static_cast<ssize_t>(size);
}

// The extensions a dump asks for: a TCP connection's byte counts when the request wants them.
uint8_t DumpExtensions(const DumpRequest& request) {
  return request.byteCounts ? static_cast<uint8_t>(1u << (INET_DIAG_INFO - 1)) : 0;
}

bool SendDumpRequest(int fd, SocketProtocol protocol, IpFamily family, const DumpRequest& request) {
  SockDiagMessage message =
      MakeSockDiagMessage(SOCK_DIAG_BY_FAMILY, NLM_F_REQUEST | NLM_F_DUMP, AddressFamily(family),
                          protocol == SocketProtocol::kTcp ? IPPROTO_TCP : IPPROTO_UDP);
  message.request.idiag_states = request.states;
  if (protocol == SocketProtocol::kTcp) {
    message.request.idiag_ext = DumpExtensions(request);
  }
  return SendSockDiagMessage(fd, message);
}

SocketRow FromDiagMessage(const inet_diag_msg& message, SocketProtocol protocol) {
  SocketRow socket;
  socket.state = protocol == SocketProtocol::kTcp ? MapKernelTcpState(message.idiag_state) : 0;
  socket.localPort = message.id.idiag_sport;
  socket.remotePort = message.id.idiag_dport;
  socket.inode = message.idiag_inode;
  socket.cookie = SocketCookieOf(message.id);
  if (message.idiag_family == AF_INET6) {
    socket.family = IpFamily::kIpv6;
    std::memcpy(socket.localAddr6.bytes.data(), message.id.idiag_src, 16);
    std::memcpy(socket.remoteAddr6.bytes.data(), message.id.idiag_dst, 16);
    // The interface the socket is bound to gives a link-local address its meaning; any other
    // address means the same everywhere.
    for (Ipv6Address* address : {&socket.localAddr6, &socket.remoteAddr6}) {
      if (HasInterfaceScope(address->bytes)) {
        address->scopeId = message.id.idiag_if;
      }
    }
    FoldMappedIpv4(socket);
  } else {
    socket.localAddr = message.id.idiag_src[0];
    socket.remoteAddr = message.id.idiag_dst[0];
  }
  return socket;
}

// What the attributes after the message add: the byte counts from the tcp_info attribute, when
// asked for and the kernel sent one long enough to hold them (time-wait and request sockets have
// none), and whether an IPv6 socket takes IPv6 alone, which the kernel tells of listeners and
// unconnected sockets.
void ReadAttributes(const nlmsghdr* header, bool withTraffic, SocketRow& socket) {
  constexpr std::size_t kNeeded = offsetof(tcp_info, tcpi_bytes_received) + sizeof(uint64_t);
  int remaining = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof(inet_diag_msg)));
  const auto* attribute = reinterpret_cast<const rtattr*>(
      static_cast<const char*>(NLMSG_DATA(header)) + NLMSG_ALIGN(sizeof(inet_diag_msg)));
  for (; RTA_OK(attribute, remaining); attribute = RTA_NEXT(attribute, remaining)) {
    if (attribute->rta_type == INET_DIAG_SKV6ONLY && RTA_PAYLOAD(attribute) >= 1 &&
        socket.family == IpFamily::kIpv6) {
      socket.ipv6Only = *static_cast<const uint8_t*>(RTA_DATA(attribute)) != 0;
    }
    if (!withTraffic || attribute->rta_type != INET_DIAG_INFO || RTA_PAYLOAD(attribute) < kNeeded) {
      continue;
    }
    // Only the two counters: the whole record is several hundred bytes, and a dump carries one
    // per connection of the machine.
    const auto* info = static_cast<const char*>(RTA_DATA(attribute));
    SocketTraffic traffic;
    std::memcpy(&traffic.bytesSent, info + offsetof(tcp_info, tcpi_bytes_acked), sizeof(uint64_t));
    std::memcpy(&traffic.bytesReceived, info + offsetof(tcp_info, tcpi_bytes_received),
                sizeof(uint64_t));
    socket.traffic = traffic;
  }
}

// NLMSG_OK's test, without comparing the kernel's unsigned length with a signed count inside a
// macro (which one compiler warns about and the other does not).
bool WholeMessageIn(const nlmsghdr* header, int remaining) {
  return remaining >= static_cast<int>(sizeof(nlmsghdr)) && header->nlmsg_len >= sizeof(nlmsghdr) &&
         header->nlmsg_len <= static_cast<unsigned>(remaining);
}

// The legacy request, which has no family field of its own to route by.
struct LegacyDumpMessage {
  nlmsghdr header;
  inet_diag_req request;
};

// Reads a dump's answer to its end, keeping the sockets of the families `keep` accepts.
// `withTraffic`: the request asked for byte counts; otherwise no message carries them.
template <typename KeepFamily>
SocketDump ReceiveDump(int fd, SocketProtocol protocol, bool withTraffic, KeepFamily keep) {
  using Status = SocketDump::Status;
  SocketDump dump;
  try {
    std::vector<char> buffer(kReceiveBufferSize);
    bool anyAnswer = false;
    for (;;) {
      const ssize_t received = ::recv(fd, buffer.data(), buffer.size(), 0);
      if (received < 0) {
        if (errno == EINTR) {
          continue;
        }
        dump.status = anyAnswer ? Status::kFailed : Status::kRefused;
        return dump;
      }
      if (received == 0) {
        dump.status = Status::kFailed;
        return dump;
      }
      anyAnswer = true;
      int remaining = static_cast<int>(received);
      for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data());
           WholeMessageIn(header, remaining); header = NLMSG_NEXT(header, remaining)) {
        if (header->nlmsg_type == NLMSG_DONE) {
          return dump;
        }
        if (header->nlmsg_type == NLMSG_ERROR) {
          const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
          const bool complete = header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr));
          const bool refused = complete && dump.sockets.empty() && IsRefusal(-error->error);
          dump.status = refused ? Status::kRefused : Status::kFailed;
          dump.sockets.clear();
          return dump;
        }
        // The kernel marks a dump whose table changed under it; its rows cannot be trusted.
        if ((header->nlmsg_flags & NLM_F_DUMP_INTR) != 0 ||
            header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
          dump.status = Status::kFailed;
          dump.sockets.clear();
          return dump;
        }
        const auto* message = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
        if (keep(message->idiag_family)) {
          dump.sockets.push_back(FromDiagMessage(*message, protocol));
          ReadAttributes(header, protocol == SocketProtocol::kTcp && withTraffic,
                         dump.sockets.back());
        }
      }
    }
  } catch (const std::bad_alloc&) {
    dump.sockets.clear();
    dump.sockets.shrink_to_fit();
    dump.status = Status::kNoMemory;
    return dump;
  }
}

}  // namespace

SockDiagMessage MakeSockDiagMessage(uint16_t type, uint16_t flags, int family, int protocol) {
  SockDiagMessage message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = type;
  message.header.nlmsg_flags = flags;
  message.header.nlmsg_seq = 1;
  message.request.sdiag_family = static_cast<uint8_t>(family);
  message.request.sdiag_protocol = static_cast<uint8_t>(protocol);
  message.request.idiag_states = ~0u;
  return message;
}

bool SendSockDiagMessage(int fd, const SockDiagMessage& message) {
  return SendToKernel(fd, &message, sizeof message);
}

UniqueFd OpenSockDiagSocket() {
  return UniqueFd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
}

SocketDump DumpSocketsByNetlink(SocketProtocol protocol, IpFamily family, DumpRequest request) {
  const UniqueFd fd = OpenSockDiagSocket();
  return DumpSocketsOnNetlink(fd.Get(), protocol, family, request);
}

SocketDump DumpSocketsOnNetlink(int fd, SocketProtocol protocol, IpFamily family,
                                DumpRequest request) {
  if (!SendDumpRequest(fd, protocol, family, request)) {
    return {SocketDump::Status::kRefused, {}};
  }
  const int wanted = AddressFamily(family);
  return ReceiveDump(fd, protocol, request.byteCounts,
                     [wanted](int found) { return found == wanted; });
}

SocketDump DumpTcpOfBothFamiliesByNetlink(DumpRequest request) {
  const UniqueFd fd = OpenSockDiagSocket();
  return DumpTcpOfBothFamiliesOnNetlink(fd.Get(), request);
}

SocketDump DumpTcpOfBothFamiliesOnNetlink(int fd, DumpRequest request) {
  // The older request form names no family, so the kernel answers it with both in one walk.
  LegacyDumpMessage message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = TCPDIAG_GETSOCK;
  message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message.header.nlmsg_seq = 1;
  message.request.idiag_family = AF_INET;
  message.request.idiag_states = request.states;
  message.request.idiag_ext = DumpExtensions(request);
  if (!SendToKernel(fd, &message, sizeof message)) {
    return {SocketDump::Status::kRefused, {}};
  }
  SocketDump dump = ReceiveDump(fd, SocketProtocol::kTcp, request.byteCounts,
                                [](int found) { return found == AF_INET || found == AF_INET6; });
  // In place: a stable order would cost a copy of the whole table, and every reader sorts.
  std::partition(dump.sockets.begin(), dump.sockets.end(),
                 [](const SocketRow& socket) { return socket.family == IpFamily::kIpv4; });
  return dump;
}

}  // namespace kalvoran
