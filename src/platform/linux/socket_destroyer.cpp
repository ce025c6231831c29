#include "platform/linux/socket_destroyer.h"

#include <linux/capability.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/sock_diag.h"
#include "sysutil/unique_fd.h"

namespace kalvoran {
namespace {

// Sends one request about the socket `id` names and reads the kernel's answer into `buffer`:
// the answer's header, or nothing with `error` set to a negative errno.
const nlmsghdr* Ask(int fd, uint16_t type, uint16_t flags, const inet_diag_sockid& id, int family,
                    char (&buffer)[1024], int& error) {
  SockDiagMessage message = MakeSockDiagMessage(type, flags, family, IPPROTO_TCP);
  message.request.id = id;
  if (!SendSockDiagMessage(fd, message)) {
    error = -errno;
    return nullptr;
  }
  for (;;) {
    const ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
    if (received < 0 && errno == EINTR) {
      continue;
    }
    if (received < static_cast<ssize_t>(NLMSG_LENGTH(sizeof(nlmsgerr)))) {
      error = received < 0 ? -errno : -EIO;
      return nullptr;
    }
    const auto* header = reinterpret_cast<const nlmsghdr*>(buffer);
    if (header->nlmsg_len > static_cast<std::size_t>(received)) {
      error = -EIO;
      return nullptr;
    }
    if (header->nlmsg_type == NLMSG_ERROR) {
      error = static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
      return nullptr;
    }
    error = 0;
    return header;
  }
}

// The kernel's answer to destroying the socket `id` names: 0 or a negative errno.
int DestroyRequest(int fd, const inet_diag_sockid& id, int family) {
  char buffer[1024];
  int error = 0;
  if (Ask(fd, SOCK_DESTROY, NLM_F_REQUEST | NLM_F_ACK, id, family, buffer, error) != nullptr) {
    return -EIO;
  }
  return error;
}

// The cookie of the socket with the row's ends, when that socket is the one the row was listed
// from (the same inode) and a connection; 0 otherwise. For rows whose source names no cookie:
// asked by its ends alone, the kernel answers with any socket that holds them now, or with the
// listener on the local end once the connection is gone.
uint64_t CookieOfListedSocket(int fd, const TcpRow& row, int family, int& error) {
  char buffer[1024];
  const nlmsghdr* header =
      Ask(fd, SOCK_DIAG_BY_FAMILY, NLM_F_REQUEST, SockDiagIdOf(row), family, buffer, error);
  if (header == nullptr || header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
      header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
    return 0;
  }
  const auto* message = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
  if (row.inode == 0 || message->idiag_inode != row.inode || message->idiag_state == TCP_LISTEN) {
    error = -ENOENT;
    return 0;
  }
  return SocketCookieOf(message->id);
}

std::optional<CloseFailure> FailureOf(int error) {
  switch (-error) {
    case 0:
      return std::nullopt;
    case EPERM:
    case EACCES:
      return CloseFailure::kNoPermission;
    case EOPNOTSUPP:
      return CloseFailure::kNotSupported;
    case ENOENT:
      return CloseFailure::kNotFound;
    default:
      return CloseFailure::kFailed;
  }
}

bool HasNetAdmin() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capget, &header, data) != 0) {
    return false;
  }
  return (data[CAP_TO_INDEX(CAP_NET_ADMIN)].effective & CAP_TO_MASK(CAP_NET_ADMIN)) != 0;
}

}  // namespace

CloseAbility SocketDestroyer::Probe() {
  // No socket has these ends, so a kernel that can destroy sockets answers "not found" before it
  // ever asks for the capability; one that cannot answers "not supported".
  const UniqueFd fd = OpenSockDiagSocket();
  const int answer =
      fd.Valid() ? DestroyRequest(fd.Get(), SockDiagIdOf(TcpRow{}), AF_INET) : -errno;
  return {HasNetAdmin(), answer == -ENOENT || answer == -EPERM};
}

std::optional<CloseFailure> SocketDestroyer::Close(const TcpRow& row) {
  // Asked by its local end alone, the kernel would take a listener for the connection.
  if (IsListening(row)) {
    return CloseFailure::kNotAConnection;
  }
  UniqueFd fd;
  int openError = 0;
  if (row.netns == 0 || row.netns == OwnNetNamespaceInode()) {
    fd = OpenSockDiagSocket();
    openError = errno;
  } else {
    const UniqueFd space = OpenNetNamespaceByInode(row.netns, row.owningPid, namespaces_);
    if (!space.Valid()) {
      // No process or mount keeps the namespace any more, so nothing in it can be closed.
      return CloseFailure::kNotFound;
    }
    fd = OpenSockDiagSocketInNamespace(space.Get(), openError);
  }
  if (!fd.Valid()) {
    // Never "closed" for a request that was not even made.
    return FailureOf(-(openError != 0 ? openError : EIO));
  }
  // An IPv6 socket talking IPv4, shown as an IPv4 row, is found by its IPv4 ends as well.
  const int family = row.family == IpFamily::kIpv6 ? AF_INET6 : AF_INET;
  int error = 0;
  const uint64_t cookie =
      row.cookie != 0 ? row.cookie : CookieOfListedSocket(fd.Get(), row, family, error);
  if (cookie == 0) {
    return FailureOf(error != 0 ? error : -ENOENT);
  }
  inet_diag_sockid id = SockDiagIdOf(row);
  SetSocketCookie(id, cookie);
  // A socket with other ends or another cookie is "not found", whatever else holds the ends.
  return FailureOf(DestroyRequest(fd.Get(), id, family));
}

}  // namespace kalvoran
