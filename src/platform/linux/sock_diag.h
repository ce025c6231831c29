#pragma once

#include "platform/linux/kernel_socket.h"

namespace kalvoran {

// Dumps every socket of one protocol and address family through netlink socket diagnostics, in
// every state. kRefused when the kernel or a sandbox will not let us ask (no NETLINK_SOCK_DIAG,
// no diag module for the protocol or family, no permission).
SocketDump DumpSocketsByNetlink(SocketProtocol protocol, IpFamily family = IpFamily::kIpv4);

}  // namespace kalvoran
