#include "platform/linux/tcp_socket_lookup.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/linux/sock_diag.h"
#include "sysutil/unique_fd.h"

namespace kalvoran {
namespace {

// The program's numbers for a socket in no hash table of the kernel (closed, or only bound),
// and for a listener.
constexpr uint32_t kClosedState = 1;
constexpr uint32_t kListenState = 2;

// NLMSG_OK's test, without comparing the kernel's unsigned length with a signed count.
bool WholeMessageIn(const nlmsghdr* header, int remaining) {
  return remaining >= static_cast<int>(sizeof(nlmsghdr)) && header->nlmsg_len >= sizeof(nlmsghdr) &&
         header->nlmsg_len <= static_cast<unsigned>(remaining);
}

SocketPresence Answer(const char* data, int remaining, uint32_t sequence, const SocketRow& socket,
                      bool& matched) {
  for (auto* header = reinterpret_cast<const nlmsghdr*>(data); WholeMessageIn(header, remaining);
       header = NLMSG_NEXT(header, remaining)) {
    if (header->nlmsg_seq != sequence) {
      continue;
    }
    matched = true;
    if (header->nlmsg_type == NLMSG_ERROR && header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
      return static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error == -ENOENT
                 ? SocketPresence::kClosed
                 : SocketPresence::kUnknown;
    }
    if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
        header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
      const auto* message = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
      if (message->idiag_inode == socket.inode) {
        return SocketPresence::kOpen;
      }
      // The kernel looks for a connection's ends first, and then for a listener on its local
      // end: a listener's answer means the connection is gone. So does a time-wait entry
      // (inode 0), the leftover of a socket closed first by its own side, which takes the
      // socket's place. Another listener asked about a listener may be one of several sharing
      // a port, the one asked about among them.
      const bool connection = socket.state != kListenState;
      return message->idiag_inode == 0 || (connection && message->idiag_state == TCP_LISTEN)
                 ? SocketPresence::kClosed
                 : SocketPresence::kUnknown;
    }
    return SocketPresence::kUnknown;
  }
  return SocketPresence::kUnknown;
}

SocketPresence LookUp(int fd, const SocketRow& socket, uint32_t sequence) {
  if (socket.inode == 0 || socket.state == 0 || socket.state == kClosedState) {
    return SocketPresence::kUnknown;
  }
  SockDiagMessage message =
      MakeSockDiagMessage(SOCK_DIAG_BY_FAMILY, NLM_F_REQUEST,
                          socket.family == IpFamily::kIpv6 ? AF_INET6 : AF_INET, IPPROTO_TCP);
  message.header.nlmsg_seq = sequence;
  message.request.id = SockDiagIdOf(socket);
  if (!SendSockDiagMessage(fd, message)) {
    return SocketPresence::kUnknown;
  }
  alignas(nlmsghdr) char buffer[8192];
  for (;;) {
    const ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
    if (received < 0 && errno == EINTR) {
      continue;
    }
    if (received <= 0) {
      return SocketPresence::kUnknown;
    }
    bool matched = false;
    const SocketPresence presence =
        Answer(buffer, static_cast<int>(received), sequence, socket, matched);
    if (matched) {
      return presence;
    }
  }
}

}  // namespace

std::vector<SocketPresence> LookUpTcpSockets(std::span<const SocketRow> sockets) {
  std::vector<SocketPresence> presence(sockets.size(), SocketPresence::kUnknown);
  const UniqueFd fd = OpenSockDiagSocket();
  if (!fd.Valid()) {
    return presence;
  }
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    presence[i] = LookUp(fd.Get(), sockets[i], static_cast<uint32_t>(i + 2));
  }
  return presence;
}

}  // namespace kalvoran
