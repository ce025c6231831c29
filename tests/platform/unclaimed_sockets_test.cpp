#include "platform/linux/unclaimed_sockets.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kalvoran {
namespace {

KernelSocket Socket(uint64_t inode, uint32_t state) {
  KernelSocket socket;
  socket.inode = inode;
  socket.state = state;
  return socket;
}

std::vector<uint64_t> Inodes(const std::vector<KernelSocket>& sockets) {
  std::vector<uint64_t> inodes;
  for (const KernelSocket& socket : sockets) {
    inodes.push_back(socket.inode);
  }
  return inodes;
}

// Inode 1 is held by a process; the others nobody holds. The second read lists `again`.
TEST(UnclaimedSockets, OnlyUnclaimedSocketsTheSecondReadMissesAreDropped) {
  struct Case {
    std::string name;
    std::vector<KernelSocket> sockets;
    std::optional<SocketDump> again;  // none: the second read must not be made
    std::optional<bool> listenersOnly;
    std::vector<uint64_t> kept;
  };
  const SocketDump listenerStillOpen{SocketDump::Status::kOk, {Socket(2, kTcpListen)}};
  const SocketDump failed{SocketDump::Status::kFailed, {}};
  const std::vector<Case> cases = {
      {"every socket held or in time-wait",
       {Socket(1, kTcpEstablished), Socket(0, kTcpTimeWait)},
       std::nullopt,
       std::nullopt,
       {1, 0}},
      {"unclaimed listeners only: only listeners are read again",
       {Socket(1, kTcpEstablished), Socket(2, kTcpListen), Socket(3, kTcpListen)},
       listenerStillOpen,
       true,
       {1, 2}},
      {"an unclaimed connection: the whole table is read again",
       {Socket(2, kTcpListen), Socket(4, kTcpEstablished)},
       listenerStillOpen,
       false,
       {2}},
      {"UDP sockets have no state: the whole table is read again",
       {Socket(1, 0), Socket(5, 0)},
       SocketDump{SocketDump::Status::kOk, {Socket(5, 0)}},
       false,
       {1, 5}},
      {"a failed second read confirms nothing",
       {Socket(1, kTcpEstablished), Socket(2, kTcpListen)},
       failed,
       true,
       {1}},
  };
  SocketHolders holders;
  holders.inodePid = {{1, 100}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::vector<KernelSocket> sockets = test.sockets;
    std::optional<bool> askedListenersOnly;
    KeepUnclaimedSocketsStillOpen(sockets, holders, [&](bool listenersOnly) {
      askedListenersOnly = listenersOnly;
      return test.again.value_or(SocketDump{});
    });
    EXPECT_EQ(askedListenersOnly, test.listenersOnly);
    EXPECT_EQ(Inodes(sockets), test.kept);
  }
}

}  // namespace
}  // namespace kalvoran
