#include "platform/linux/tcp_socket_lookup.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

#include "platform/linux/sock_diag.h"
#include "sysutil/unique_fd.h"

namespace kalvoran {
namespace {

uint64_t InodeOf(const UniqueFd& fd) {
  struct stat entry {};
  return ::fstat(fd.Get(), &entry) == 0 ? entry.st_ino : 0;
}

sockaddr_in LoopbackAddress() {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

UniqueFd BoundSocket() {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_in address = LoopbackAddress();
  EXPECT_EQ(::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  return fd;
}

// The sockets the kernel lists for these inodes, in their order; a socket it does not list is
// described by hand as bound and closed.
std::vector<SocketRow> Listed(const std::vector<uint64_t>& inodes) {
  const std::vector<SocketRow> all =
      DumpSocketsByNetlink(SocketProtocol::kTcp, IpFamily::kIpv4).sockets;
  std::vector<SocketRow> listed;
  for (const uint64_t inode : inodes) {
    SocketRow found{.state = 1, .inode = inode};
    for (const SocketRow& socket : all) {
      if (socket.inode == inode) {
        found = socket;
      }
    }
    listed.push_back(found);
  }
  return listed;
}

// A listener, both ends of a connection to it and a socket only bound: the kernel finds the
// first three by their ends, and cannot find the last one, which it would take for closed. Once
// they are closed, the connection's ends answer with the leftovers of the close or the listener,
// and the listener's with nothing.
TEST(TcpSocketLookup, TellsOpenFromClosedAndDoubtsWhatItCannotFind) {
  UniqueFd listener = BoundSocket();
  ASSERT_EQ(::listen(listener.Get(), 4), 0);
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_EQ(::connect(client.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
            0);
  UniqueFd server(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_TRUE(server.Valid());
  UniqueFd bound = BoundSocket();

  const std::vector<SocketRow> sockets =
      Listed({InodeOf(listener), InodeOf(client), InodeOf(server), InodeOf(bound)});
  EXPECT_EQ(LookUpTcpSockets(sockets),
            (std::vector<SocketPresence>{SocketPresence::kOpen, SocketPresence::kOpen,
                                         SocketPresence::kOpen, SocketPresence::kUnknown}));

  client = UniqueFd();
  server = UniqueFd();
  EXPECT_EQ(LookUpTcpSockets(std::span(sockets).subspan(1, 2)),
            (std::vector<SocketPresence>{SocketPresence::kClosed, SocketPresence::kClosed}));
  listener = UniqueFd();
  EXPECT_EQ(LookUpTcpSockets(std::span(sockets).first(1)),
            (std::vector<SocketPresence>{SocketPresence::kClosed}));
}

}  // namespace
}  // namespace kalvoran
