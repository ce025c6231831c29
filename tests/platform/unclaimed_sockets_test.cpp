/*
 * Checks how KeepUnclaimedSocketsStillOpen prunes a socket list in place when some sockets have no
 * known holder. Each case supplies the list, the answers the kernel would give and the expected
 * outcome; the callbacks replay those answers and record how they were called. Answers about
 * single sockets settle the matter when all are sure; otherwise a second read decides, of
 * listeners alone if each unclaimed socket is one.
 */
#include "platform/linux/unclaimed_sockets.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kalvoran {
namespace {

SocketRow Socket(uint64_t inode, uint32_t state) {
  SocketRow socket;
  socket.inode = inode;
  socket.state = state;
  return socket;
}

// Order is kept, so comparing with `kept` also checks that pruning does not reorder the survivors.
std::vector<uint64_t> Inodes(const std::vector<SocketRow>& sockets) {
  std::vector<uint64_t> inodes;
  for (const SocketRow& socket : sockets) {
    inodes.push_back(socket.inode);
  }
  return inodes;
}

// Inode 1 is held by a process; the others nobody holds. The second read lists `again`; the
// kernel, asked about the unclaimed sockets one by one, gives `answers`.
TEST(UnclaimedSockets, OnlyUnclaimedSocketsTheSecondReadMissesAreDropped) {
  struct Case {
    std::string name;
    std::vector<SocketRow> sockets;
    std::optional<SocketDump> again;  // none: the second read must not be made
    std::optional<bool> listenersOnly;
    std::vector<uint64_t> kept;
    std::optional<std::vector<SocketPresence>> answers = std::nullopt;  // none: nobody to ask
  };
  // Lists only inode 2, so an unclaimed 3 or 4 is missing from the second read and goes, while
  // held inode 1 stays though it is missing too.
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
      {"sure answers about each unclaimed socket: no second read",
       {Socket(2, kTcpListen), Socket(1, kTcpEstablished), Socket(4, kTcpEstablished)},
       std::nullopt,
       std::nullopt,
       {2, 1},
       std::vector{SocketPresence::kOpen, SocketPresence::kClosed}},
      {"one unsure answer: the second read decides them all",
       {Socket(2, kTcpListen), Socket(4, kTcpEstablished)},
       listenerStillOpen,
       false,
       {2},
       std::vector{SocketPresence::kClosed, SocketPresence::kUnknown}},
  };
  SocketHolders holders;
  // Inode 0 is not in the map either, yet the time-wait row that carries it must stay without a
  // question asked.
  holders.inodePid = {{1, 100}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::vector<SocketRow> sockets = test.sockets;
    std::optional<bool> askedListenersOnly;
    std::vector<uint64_t> askedOneByOne;
    AskEachSocket askEach;
    if (test.answers) {
      askEach = [&](std::span<const SocketRow> asked) {
        for (const SocketRow& socket : asked) {
          askedOneByOne.push_back(socket.inode);
        }
        return *test.answers;
      };
    }
    KeepUnclaimedSocketsStillOpen(
        sockets, holders,
        [&](bool listenersOnly) {
          askedListenersOnly = listenersOnly;
          // An uncalled-for second read gets an empty dump instead of a throw, and shows up below
          // as a flag that should have stayed unset.
          return test.again.value_or(SocketDump{});
        },
        askEach);
    EXPECT_EQ(askedListenersOnly, test.listenersOnly);
    EXPECT_EQ(Inodes(sockets), test.kept);
    if (test.answers) {
      // Both cases with answers have 2 and 4 unclaimed. In the first, held inode 1 lies between
      // them, so the answers match the unclaimed sockets by position and not the whole list.
      EXPECT_EQ(askedOneByOne, (std::vector<uint64_t>{2, 4}));
    }
  }
}

}  // namespace
}  // namespace kalvoran
