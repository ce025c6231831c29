#include "platform/linux/unclaimed_sockets.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

namespace kalvoran {

namespace {

// Beyond this many unclaimed sockets one second read costs less than asking about each.
constexpr std::size_t kMostAskedOneByOne = 32;

// Whether each unclaimed socket is still open, from the kernel's sure answers about each one;
// nullopt where an answer is unsure.
std::optional<std::vector<bool>> AskedOneByOne(const std::vector<SocketRow>& sockets,
                                               const std::vector<std::size_t>& unclaimed,
                                               const AskEachSocket& askEach) {
  if (!askEach || unclaimed.size() > kMostAskedOneByOne) {
    return std::nullopt;
  }
  std::vector<SocketRow> asked;
  asked.reserve(unclaimed.size());
  for (const std::size_t index : unclaimed) {
    asked.push_back(sockets[index]);
  }
  const std::vector<SocketPresence> presence = askEach(asked);
  if (presence.size() != asked.size()) {
    return std::nullopt;
  }
  std::vector<bool> open;
  for (const SocketPresence each : presence) {
    if (each == SocketPresence::kUnknown) {
      return std::nullopt;
    }
    open.push_back(each == SocketPresence::kOpen);
  }
  return open;
}

}  // namespace

void KeepUnclaimedSocketsStillOpen(
    std::vector<SocketRow>& sockets, const SocketHolders& holders,
    const std::function<SocketDump(bool listenersOnly)>& readTableAgain,
    const AskEachSocket& askEach) {
  // Inode 0 marks a socket no process can hold (time-wait): nothing to confirm, and no holder
  // to look up for the many thousands a busy machine lists.
  std::vector<std::size_t> unclaimed;
  bool onlyListeners = true;
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    if (sockets[i].inode == 0) {
      continue;
    }
    const auto [first, last] = holders.Holders(sockets[i].inode);
    if (first == last) {
      unclaimed.push_back(i);
      onlyListeners = onlyListeners && sockets[i].state == kTcpListen;
    }
  }
  if (unclaimed.empty()) {
    return;
  }
  std::optional<std::vector<bool>> stillOpen = AskedOneByOne(sockets, unclaimed, askEach);
  if (!stillOpen) {
    const SocketDump again = readTableAgain(onlyListeners);
    std::vector<uint64_t> listed;
    if (again.status == SocketDump::Status::kOk) {
      listed.reserve(again.sockets.size());
      for (const SocketRow& socket : again.sockets) {
        listed.push_back(socket.inode);
      }
      std::sort(listed.begin(), listed.end());
    }
    stillOpen.emplace();
    for (const std::size_t index : unclaimed) {
      stillOpen->push_back(std::binary_search(listed.begin(), listed.end(), sockets[index].inode));
    }
  }
  std::size_t kept = 0;
  std::size_t next = 0;
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    if (next < unclaimed.size() && unclaimed[next] == i && !(*stillOpen)[next++]) {
      continue;
    }
    if (kept != i) {
      sockets[kept] = sockets[i];
    }
    ++kept;
  }
  sockets.resize(kept);
}

}  // namespace kalvoran
