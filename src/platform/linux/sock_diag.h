#pragma once

#include "platform/linux/kernel_socket.h"
#include "sysutil/unique_fd.h"

namespace kalvoran {

// Dumps every socket of one protocol and address family through netlink socket diagnostics, in
// every state. kRefused when the kernel or a sandbox will not let us ask (no NETLINK_SOCK_DIAG,
// no diag module for the protocol or family, no permission).
SocketDump DumpSocketsByNetlink(SocketProtocol protocol, IpFamily family = IpFamily::kIpv4);

// A socket-diagnostics socket answers for the network namespace it was created in, wherever the
// thread that later reads it is.
UniqueFd OpenSockDiagSocket();
// As DumpSocketsByNetlink, over a socket opened before (invalid: kRefused). One dump per socket.
SocketDump DumpSocketsOnNetlink(UniqueFd fd, SocketProtocol protocol, IpFamily family);

}  // namespace kalvoran
