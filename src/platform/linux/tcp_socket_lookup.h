#pragma once

#include <span>
#include <vector>

#include "platform/linux/kernel_socket.h"

namespace kalvoran {

// Whether a TCP socket a listing showed is still open, asked of the kernel by its ends: one
// look in the kernel's socket hash per socket instead of a walk of the whole table. kClosed only
// where the kernel is sure: nothing holds those ends any more, or only the time-wait leftover
// of a closed socket. A socket the lookup cannot find while it lives (one bound but never
// connected nor listening) and every other answer is kUnknown.
enum class SocketPresence { kOpen, kClosed, kUnknown };
std::vector<SocketPresence> LookUpTcpSockets(std::span<const SocketRow> sockets);

}  // namespace kalvoran
