#pragma once

#include <functional>
#include <span>
#include <vector>

#include "platform/linux/kernel_socket.h"
#include "platform/linux/socket_owners.h"
#include "platform/linux/tcp_socket_lookup.h"

namespace kalvoran {

// A socket that no process held in the owner scan is taken for the kernel's own. But a process
// that ends between the read of a table and the scan leaves its sockets unclaimed for a moment,
// and they close with it; on a busy machine that happens at nearly every refresh. So the
// unclaimed sockets are checked against a second read of the table, made after the scan: those
// it no longer lists are dropped from `sockets`. The second read is made only when some socket
// is unclaimed; a failed one confirms nothing. A listener stays one until it closes, so when
// every unclaimed socket listens, readTableAgain is asked for the listeners only: on a busy
// machine that is a small part of the table (kernel listeners are the usual unclaimed sockets).
// askEach, when given, asks the kernel about a few unclaimed sockets one by one, which costs
// far less than any second read; the read is made only when an answer is unsure.
using AskEachSocket = std::function<std::vector<SocketPresence>(std::span<const SocketRow>)>;
void KeepUnclaimedSocketsStillOpen(
    std::vector<SocketRow>& sockets, const SocketHolders& holders,
    const std::function<SocketDump(bool listenersOnly)>& readTableAgain,
    const AskEachSocket& askEach = nullptr);

}  // namespace kalvoran
