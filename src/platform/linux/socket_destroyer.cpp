#include "platform/linux/socket_destroyer.h"

#include <linux/capability.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/sock_diag.h"
#include "sysutil/unique_fd.h"

namespace kalvoran {
namespace {

// The kernel's answer to one SOCK_DESTROY request: 0 or a negative errno.
int DestroyRequest(const inet_diag_sockid& id, int family) {
  const UniqueFd fd = OpenSockDiagSocket();
  if (!fd.Valid()) {
    return -errno;
  }
  SockDiagMessage message =
      MakeSockDiagMessage(SOCK_DESTROY, NLM_F_REQUEST | NLM_F_ACK, family, IPPROTO_TCP);
  message.request.id = id;
  if (!SendSockDiagMessage(fd.Get(), message)) {
    return -errno;
  }
  char buffer[1024];
  for (;;) {
    const ssize_t received = ::recv(fd.Get(), buffer, sizeof buffer, 0);
    if (received < 0 && errno == EINTR) {
      continue;
    }
    if (received < static_cast<ssize_t>(NLMSG_LENGTH(sizeof(nlmsgerr)))) {
      return received < 0 ? -errno : -EIO;
    }
    const auto* header = reinterpret_cast<const nlmsghdr*>(buffer);
    if (header->nlmsg_type != NLMSG_ERROR) {
      return -EIO;
    }
    return static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
  }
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
  const int answer = DestroyRequest(SockDiagIdOf(TcpRow{}), AF_INET);
  return {HasNetAdmin(), answer == -ENOENT || answer == -EPERM};
}

std::optional<CloseFailure> SocketDestroyer::Close(const TcpRow& row) {
  // An IPv6 socket talking IPv4, shown as an IPv4 row, is found by its IPv4 ends as well.
  const int family = row.family == IpFamily::kIpv6 ? AF_INET6 : AF_INET;
  return FailureOf(DestroyRequest(SockDiagIdOf(row), family));
}

}  // namespace kalvoran
