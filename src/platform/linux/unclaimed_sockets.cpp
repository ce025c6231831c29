#include "platform/linux/unclaimed_sockets.h"

#include <algorithm>
#include <cstdint>

namespace kalvoran {

void KeepUnclaimedSocketsStillOpen(
    std::vector<KernelSocket>& sockets, const SocketHolders& holders,
    const std::function<SocketDump(bool listenersOnly)>& readTableAgain) {
  // Inode 0 marks a socket no process can hold (time-wait): nothing to confirm, and no holder
  // to look up for the many thousands a busy machine lists.
  const auto unclaimed = [&holders](const KernelSocket& socket) {
    if (socket.inode == 0) {
      return false;
    }
    const auto [first, last] = holders.Holders(socket.inode);
    return first == last;
  };
  bool any = false;
  bool onlyListeners = true;
  for (const KernelSocket& socket : sockets) {
    if (unclaimed(socket)) {
      any = true;
      onlyListeners = onlyListeners && socket.state == kTcpListen;
    }
  }
  if (!any) {
    return;
  }
  const SocketDump again = readTableAgain(onlyListeners);
  std::vector<uint64_t> stillOpen;
  if (again.status == SocketDump::Status::kOk) {
    stillOpen.reserve(again.sockets.size());
    for (const KernelSocket& socket : again.sockets) {
      stillOpen.push_back(socket.inode);
    }
    std::sort(stillOpen.begin(), stillOpen.end());
  }
  std::erase_if(sockets, [&](const KernelSocket& socket) {
    return unclaimed(socket) &&
           !std::binary_search(stillOpen.begin(), stillOpen.end(), socket.inode);
  });
}

}  // namespace kalvoran
