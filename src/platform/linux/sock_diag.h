#pragma once

#include "platform/linux/kernel_socket.h"

namespace kalvoran {

// Dumps every IPv4 socket of one protocol through netlink socket diagnostics, in every state.
// kRefused when the kernel or a sandbox will not let us ask (no NETLINK_SOCK_DIAG, no diag
// module for the protocol, no permission).
SocketDump DumpSocketsByNetlink(SocketProtocol protocol);

}  // namespace kalvoran
