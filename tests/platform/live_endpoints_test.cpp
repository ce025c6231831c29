#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
#include <type_traits>

#include "inventory/port_search.h"
#include "inventory/port_stats.h"
#include "platform/linux/linux_endpoint_source.h"
#include "platform/linux/sock_diag.h"
#include "support/fake_endpoint_source.h"
#include "sysutil/unique_fd.h"

namespace kalvoran {
namespace {

using testing::Address;
using testing::PortField;
using TableSource = LinuxEndpointOptions::TableSource;

sockaddr_in Endpoint(const char* address, uint16_t port) {
  sockaddr_in endpoint{};
  endpoint.sin_family = AF_INET;
  endpoint.sin_port = htons(port);
  endpoint.sin_addr.s_addr = Address(address);
  return endpoint;
}

uint16_t LocalPort(int fd) {
  sockaddr_in endpoint{};
  socklen_t length = sizeof endpoint;
  getsockname(fd, reinterpret_cast<sockaddr*>(&endpoint), &length);
  return ntohs(endpoint.sin_port);
}

UniqueFd Bound(int type, const char* address, uint16_t port) {
  UniqueFd fd(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
  const sockaddr_in endpoint = Endpoint(address, port);
  if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) != 0) {
    return UniqueFd();
  }
  if (type == SOCK_STREAM) {
    ::listen(fd.Get(), 16);
  }
  return fd;
}

UniqueFd Connected(uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_in endpoint = Endpoint("127.0.0.1", port);
  EXPECT_EQ(::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint), 0);
  return fd;
}

UniqueFd Accepted(int listener) {
  return UniqueFd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
}

// Loopback sockets of our own: two listeners on one port at two addresses, an established pair,
// a UDP socket, a time-wait leftover, a listener shared with a child process, and a TCP socket
// that is only bound, which no table lists (newer kernels dump it only when asked to).
class LiveEndpoints : public ::testing::Test {
 protected:
  void SetUp() override {
    // The child must inherit exactly one socket of ours, so it is forked first.
    shared = Bound(SOCK_STREAM, "127.0.0.1", 0);
    ASSERT_TRUE(shared.Valid());
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      char byte;
      ::close(pipeFds[1]);
      (void)!::read(pipeFds[0], &byte, 1);
      ::_exit(0);
    }
    ::close(pipeFds[0]);
    release.Reset(pipeFds[1]);

    for (int attempt = 0; attempt < 20 && !listener2.Valid(); ++attempt) {
      listener1 = Bound(SOCK_STREAM, "127.0.0.1", 0);
      listener2 = Bound(SOCK_STREAM, "127.0.0.2", LocalPort(listener1.Get()));
    }
    ASSERT_TRUE(listener2.Valid());
    port = LocalPort(listener1.Get());
    client = Connected(port);
    server = Accepted(listener1.Get());
    udp = Bound(SOCK_DGRAM, "127.0.0.1", 0);
    boundOnly.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in anyPort = Endpoint("127.0.0.1", 0);
    ASSERT_EQ(::bind(boundOnly.Get(), reinterpret_cast<const sockaddr*>(&anyPort), sizeof anyPort),
              0);

    // Closing first leaves the closer in time-wait, a socket no process holds any more.
    UniqueFd closer = Connected(port);
    timeWaitPort = LocalPort(closer.Get());
    UniqueFd peer = Accepted(listener1.Get());
    closer.Reset();
    char byte;
    ASSERT_EQ(::read(peer.Get(), &byte, 1), 0);
    peer.Reset();
  }

  void TearDown() override {
    release.Reset();
    if (child > 0) {
      ::waitpid(child, nullptr, 0);
    }
  }

  // Our rows only, picked by what nobody else can hold: an owner that is us or our child, or,
  // for the time-wait row no process holds, its exact pair of ends. Ports alone are not enough:
  // another program's earlier connection can leave a time-wait row on a port we reuse.
  bool IsOurs(uint32_t owner) const {
    return owner == static_cast<uint32_t>(::getpid()) || owner == static_cast<uint32_t>(child);
  }
  std::vector<TcpRow> Ours(const std::vector<TcpRow>& rows) const {
    std::vector<TcpRow> ours;
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(ours), [&](const TcpRow& row) {
      const bool ourTimeWait =
          row.localAddr == Address("127.0.0.1") && PortNumber(row.localPort) == timeWaitPort &&
          row.remoteAddr == Address("127.0.0.1") && PortNumber(row.remotePort) == port;
      return IsOurs(row.owningPid) || ourTimeWait;
    });
    // Byte counts move on their own, and cookies come from netlink alone; each is compared
    // where it is the point.
    for (TcpRow& row : ours) {
      row.traffic.reset();
      row.cookie = 0;
    }
    return ours;
  }
  std::vector<UdpRow> Ours(const std::vector<UdpRow>& rows) const {
    std::vector<UdpRow> ours;
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(ours),
                 [&](const UdpRow& row) { return IsOurs(row.owningPid); });
    return ours;
  }

  // The rows with their inodes cleared, to compare with rows written down here.
  template <typename Row>
  static std::vector<Row> ClearedInodes(std::vector<Row> rows) {
    for (Row& row : rows) {
      row.inode = 0;
      if constexpr (std::is_same_v<Row, TcpRow>) {
        row.cookie = 0;
      }
    }
    return rows;
  }

  // Waits (bounded) until the closing handshake has left the closer in time-wait.
  TcpTable SettledTcp(TableSource source) {
    TcpTable table;
    for (int attempt = 0; attempt < 200; ++attempt) {
      LinuxEndpointSource endpoints({"/proc", source});
      table = endpoints.Begin(OwnerScope::AllProcesses())->FetchTcpTable();
      if (table.Ok() && ClearedInodes(Ours(table.rows)) == ExpectedTcp()) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return table;
  }

  std::vector<TcpRow> ExpectedTcp() const {
    const uint32_t self = static_cast<uint32_t>(::getpid());
    const uint16_t clientPort = LocalPort(client.Get());
    const uint16_t sharedPort = LocalPort(shared.Get());
    std::vector<TcpRow> rows = {
        testing::Tcp(kTcpListen, "127.0.0.1", port, "0.0.0.0", 0, self),
        testing::Tcp(kTcpEstablished, "127.0.0.1", port, "127.0.0.1", clientPort, self),
        testing::Tcp(kTcpEstablished, "127.0.0.1", clientPort, "127.0.0.1", port, self),
        testing::Tcp(kTcpTimeWait, "127.0.0.1", timeWaitPort, "127.0.0.1", port, 0),
        testing::Tcp(kTcpListen, "127.0.0.1", sharedPort, "0.0.0.0", 0, self),
        testing::Tcp(kTcpListen, "127.0.0.1", sharedPort, "0.0.0.0", 0,
                     static_cast<uint32_t>(child)),
        testing::Tcp(kTcpListen, "127.0.0.2", port, "0.0.0.0", 0, self),
    };
    std::sort(rows.begin(), rows.end(), TcpRowLess);
    return rows;
  }

  UniqueFd shared, release, listener1, listener2, client, server, udp, boundOnly;
  pid_t child = -1;
  uint16_t port = 0;
  uint16_t timeWaitPort = 0;
};

TEST_F(LiveEndpoints, NetlinkFindsOurSocketsWithTheirOwners) {
  const TcpTable tcp = SettledTcp(TableSource::kNetlink);
  ASSERT_TRUE(tcp.Ok());
  EXPECT_EQ(ClearedInodes(Ours(tcp.rows)), ExpectedTcp());
  // Every socket a process holds names its inode; only the time-wait row has none.
  for (const TcpRow& row : Ours(tcp.rows)) {
    EXPECT_EQ(row.inode == 0, row.state == kTcpTimeWait);
  }

  LinuxEndpointSource endpoints({"/proc", TableSource::kNetlink});
  const UdpTable udp = endpoints.Begin(OwnerScope::AllProcesses())->FetchUdpTable();
  ASSERT_TRUE(udp.Ok());
  const std::vector<UdpRow> expectedUdp = {
      testing::Udp("127.0.0.1", LocalPort(this->udp.Get()), static_cast<uint32_t>(::getpid()))};
  EXPECT_EQ(ClearedInodes(Ours(udp.rows)), expectedUdp);
}

TEST_F(LiveEndpoints, ProcFilesGiveTheSameRowsAsNetlink) {
  const TcpTable fromNetlink = SettledTcp(TableSource::kNetlink);
  const TcpTable fromFiles = SettledTcp(TableSource::kProcFiles);
  ASSERT_TRUE(fromNetlink.Ok());
  ASSERT_TRUE(fromFiles.Ok());
  EXPECT_EQ(Ours(fromFiles.rows), Ours(fromNetlink.rows));

  LinuxEndpointSource netlink({"/proc", TableSource::kNetlink});
  LinuxEndpointSource files({"/proc", TableSource::kProcFiles});
  EXPECT_EQ(Ours(files.Begin(OwnerScope::AllProcesses())->FetchUdpTable().rows),
            Ours(netlink.Begin(OwnerScope::AllProcesses())->FetchUdpTable().rows));
}

// The connection's own rows carry what the kernel counted each way; a time-wait leftover and
// any row read from the /proc files carry no count at all, not a zero.
TEST_F(LiveEndpoints, ConnectionsCarryTheKernelsByteCounts) {
  const std::string toServer(1000, 'a');
  const std::string toClient(300, 'b');
  ASSERT_EQ(::write(client.Get(), toServer.data(), toServer.size()), 1000);
  ASSERT_EQ(::write(server.Get(), toClient.data(), toClient.size()), 300);
  char buffer[1000];
  for (std::size_t got = 0; got < 1000;) {
    const ssize_t n = ::read(server.Get(), buffer, sizeof buffer - got);
    ASSERT_GT(n, 0);
    got += static_cast<std::size_t>(n);
  }
  for (std::size_t got = 0; got < 300;) {
    const ssize_t n = ::read(client.Get(), buffer, 300 - got);
    ASSERT_GT(n, 0);
    got += static_cast<std::size_t>(n);
  }
  const uint16_t clientPort = LocalPort(client.Get());
  const auto trafficOf = [&](const TcpTable& table, uint16_t from, uint16_t to) {
    for (const TcpRow& row : table.rows) {
      if (PortNumber(row.localPort) == from && PortNumber(row.remotePort) == to &&
          row.state == kTcpEstablished && IsOurs(row.owningPid)) {
        return row.traffic;
      }
    }
    return std::optional<SocketTraffic>();
  };
  // The kernel counts the connecting side's SYN as one acknowledged byte.
  const std::vector<SocketTraffic> clientSide = {{1000, 300}, {1001, 300}};
  const SocketTraffic serverSide{300, 1000};
  const auto settled = [&](const TcpTable& table) {
    const auto client = trafficOf(table, clientPort, port);
    return client && std::find(clientSide.begin(), clientSide.end(), *client) != clientSide.end() &&
           trafficOf(table, port, clientPort) == serverSide;
  };
  TcpTable table;
  // The peer's acknowledgement may still be on its way: wait for it, boundedly.
  for (int attempt = 0; attempt < 200 && !settled(table); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(attempt == 0 ? 0 : 10));
    table = SettledTcp(TableSource::kNetlink);
  }
  EXPECT_TRUE(settled(table))
      << trafficOf(table, clientPort, port).value_or(SocketTraffic{}).bytesSent;
  // A reader that never shows byte counts does not have the kernel gather them.
  LinuxEndpointOptions uncounted{"/proc", TableSource::kNetlink};
  uncounted.byteCounts = false;
  const TcpTable plain =
      LinuxEndpointSource(uncounted).Begin(OwnerScope::AllProcesses())->FetchTcpTable();
  ASSERT_TRUE(plain.Ok());
  EXPECT_EQ(Ours(plain.rows), Ours(table.rows));
  EXPECT_TRUE(std::none_of(plain.rows.begin(), plain.rows.end(),
                           [](const TcpRow& row) { return row.traffic.has_value(); }));
  for (const TcpRow& row : table.rows) {
    if (PortNumber(row.localPort) == timeWaitPort && PortNumber(row.remotePort) == port) {
      EXPECT_FALSE(row.traffic.has_value());
    }
  }
  const TcpTable fromFiles = SettledTcp(TableSource::kProcFiles);
  for (const TcpRow& row : fromFiles.rows) {
    EXPECT_FALSE(row.traffic.has_value());
  }
  // A reader that stops showing them and shows them again: one source, whose fetches carry no
  // counts while they are not wanted and the kernel's whole counts once they are again.
  LinuxEndpointSource switching(LinuxEndpointOptions{"/proc", TableSource::kNetlink});
  switching.WantByteCounts(false);
  const TcpTable unwanted = switching.Begin(OwnerScope::AllProcesses())->FetchTcpTable();
  EXPECT_EQ(Ours(unwanted.rows), Ours(table.rows));
  EXPECT_TRUE(std::none_of(unwanted.rows.begin(), unwanted.rows.end(),
                           [](const TcpRow& row) { return row.traffic.has_value(); }));
  switching.WantByteCounts(true);
  const TcpTable wanted = switching.Begin(OwnerScope::AllProcesses())->FetchTcpTable();
  EXPECT_EQ(trafficOf(wanted, clientPort, port), trafficOf(table, clientPort, port));
  EXPECT_EQ(trafficOf(wanted, port, clientPort), serverSide);
}

TEST_F(LiveEndpoints, SingleProcessScopeFindsTheChildsRowsOnly) {
  SettledTcp(TableSource::kAuto);
  LinuxEndpointSource endpoints;
  const TcpTable tcp =
      endpoints.Begin(OwnerScope::OnlyProcess(static_cast<uint32_t>(child)))->FetchTcpTable();
  ASSERT_TRUE(tcp.Ok());
  std::vector<TcpRow> childRows;
  std::copy_if(tcp.rows.begin(), tcp.rows.end(), std::back_inserter(childRows),
               [&](const TcpRow& row) { return row.owningPid == static_cast<uint32_t>(child); });
  for (TcpRow& row : childRows) {
    row.traffic.reset();
  }
  const std::vector<TcpRow> expected = {testing::Tcp(kTcpListen, "127.0.0.1",
                                                     LocalPort(shared.Get()), "0.0.0.0", 0,
                                                     static_cast<uint32_t>(child))};
  EXPECT_EQ(ClearedInodes(childRows), expected);
}

TEST_F(LiveEndpoints, StatisticsCountOurRows) {
  SettledTcp(TableSource::kAuto);
  LinuxEndpointSource endpoints;
  PortStatsTable stats;
  BuildProcessPortStats(*endpoints.Begin(OwnerScope::AllProcesses()), stats);
  const PortStatsEntry* self = stats.Find(static_cast<uint32_t>(::getpid()));
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->tcpCount, 3u);
  EXPECT_EQ(self->connectionCount, 2u);
  EXPECT_EQ(self->udpCount, 1u);
  const PortStatsEntry* forked = stats.Find(static_cast<uint32_t>(child));
  ASSERT_NE(forked, nullptr);
  EXPECT_EQ(*forked, (PortStatsEntry{static_cast<uint32_t>(child), 1, 0, 0}));
}

// IPv6 sockets of our own on loopback: a listener on ::1 with a connection to it, a dual-stack
// listener on [::] that an IPv4 client reaches, an IPv6-only listener beside an IPv4 listener on
// the same port, and a UDP socket on ::1.
class LiveIpv6Endpoints : public ::testing::Test {
 protected:
  static UniqueFd Bound6(int type, const char* address, uint16_t port, int v6Only) {
    UniqueFd fd(::socket(AF_INET6, type | SOCK_CLOEXEC, 0));
    sockaddr_in6 endpoint{};
    endpoint.sin6_family = AF_INET6;
    endpoint.sin6_port = htons(port);
    inet_pton(AF_INET6, address, &endpoint.sin6_addr);
    if (!fd.Valid() ||
        ::setsockopt(fd.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &v6Only, sizeof v6Only) != 0 ||
        ::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) != 0) {
      return UniqueFd();
    }
    if (type == SOCK_STREAM) {
      ::listen(fd.Get(), 16);
    }
    return fd;
  }

  static uint16_t LocalPort6(int fd) {
    sockaddr_in6 endpoint{};
    socklen_t length = sizeof endpoint;
    getsockname(fd, reinterpret_cast<sockaddr*>(&endpoint), &length);
    return ntohs(endpoint.sin6_port);
  }

  void SetUp() override {
    loopbackListener = Bound6(SOCK_STREAM, "::1", 0, 1);
    if (!loopbackListener.Valid()) {
      GTEST_SKIP() << "no IPv6 loopback on this machine";
    }
    loopbackPort = LocalPort6(loopbackListener.Get());
    loopbackClient.Reset(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in6 target{};
    target.sin6_family = AF_INET6;
    target.sin6_port = htons(loopbackPort);
    inet_pton(AF_INET6, "::1", &target.sin6_addr);
    ASSERT_EQ(
        ::connect(loopbackClient.Get(), reinterpret_cast<const sockaddr*>(&target), sizeof target),
        0);
    loopbackServer = Accepted(loopbackListener.Get());

    dualStack = Bound6(SOCK_STREAM, "::", 0, 0);
    ASSERT_TRUE(dualStack.Valid());
    dualPort = LocalPort6(dualStack.Get());
    ipv4Client = Connected(dualPort);
    dualServer = Accepted(dualStack.Get());

    for (int attempt = 0; attempt < 20 && !v6Only.Valid(); ++attempt) {
      ipv4Listener = Bound(SOCK_STREAM, "127.0.0.1", 0);
      v6Only = Bound6(SOCK_STREAM, "::", LocalPort(ipv4Listener.Get()), 1);
    }
    ASSERT_TRUE(v6Only.Valid());
    sharedPort = LocalPort(ipv4Listener.Get());
    udp6 = Bound6(SOCK_DGRAM, "::1", 0, 1);
    ASSERT_TRUE(udp6.Valid());
  }

  std::vector<TcpRow> ExpectedTcp() const {
    const uint32_t self = static_cast<uint32_t>(::getpid());
    const uint16_t ipv4ClientPort = LocalPort(ipv4Client.Get());
    const uint16_t loopbackClientPort = LocalPort6(loopbackClient.Get());
    std::vector<TcpRow> rows = {
        testing::Tcp(kTcpListen, "127.0.0.1", sharedPort, "0.0.0.0", 0, self),
        // The IPv4 client's connection through the dual-stack listener is IPv4 on both ends.
        testing::Tcp(kTcpEstablished, "127.0.0.1", dualPort, "127.0.0.1", ipv4ClientPort, self),
        testing::Tcp(kTcpEstablished, "127.0.0.1", ipv4ClientPort, "127.0.0.1", dualPort, self),
        testing::Tcp(kTcpListen, "::", dualPort, "::", 0, self),
        testing::Tcp(kTcpListen, "::", sharedPort, "::", 0, self),
        testing::Tcp(kTcpListen, "::1", loopbackPort, "::", 0, self),
        testing::Tcp(kTcpEstablished, "::1", loopbackPort, "::1", loopbackClientPort, self),
        testing::Tcp(kTcpEstablished, "::1", loopbackClientPort, "::1", loopbackPort, self),
    };
    std::sort(rows.begin(), rows.end(), TcpRowLess);
    return rows;
  }

  // Our rows, with their inodes cleared to compare with rows written down here: none of ours is
  // in time-wait, so each names one.
  template <typename Row>
  static std::vector<Row> Mine(const std::vector<Row>& rows) {
    std::vector<Row> mine;
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(mine),
                 [](const Row& row) { return row.owningPid == static_cast<uint32_t>(::getpid()); });
    for (Row& row : mine) {
      EXPECT_NE(row.inode, 0u);
      row.inode = 0;
      // Byte counts, cookies and the IPv6-only mark are compared where they are the point: the
      // /proc tables give none of them.
      row.ipv6Only.reset();
      if constexpr (std::is_same_v<Row, TcpRow>) {
        row.traffic.reset();
        row.cookie = 0;
      }
    }
    return mine;
  }

  UniqueFd loopbackListener, loopbackClient, loopbackServer, dualStack, ipv4Client, dualServer,
      ipv4Listener, v6Only, udp6;
  uint16_t loopbackPort = 0;
  uint16_t dualPort = 0;
  uint16_t sharedPort = 0;
};

TEST_F(LiveIpv6Endpoints, BothSourcesGiveTheIpv6RowsAfterTheIpv4Rows) {
  for (const TableSource source : {TableSource::kNetlink, TableSource::kProcFiles}) {
    LinuxEndpointSource endpoints({"/proc", source});
    const auto fetch = endpoints.Begin(OwnerScope::AllProcesses());
    const TcpTable tcp = fetch->FetchTcpTable();
    ASSERT_TRUE(tcp.Ok());
    EXPECT_EQ(Mine(tcp.rows), ExpectedTcp()) << static_cast<int>(source);
    const UdpTable udp = fetch->FetchUdpTable();
    ASSERT_TRUE(udp.Ok());
    const std::vector<UdpRow> expectedUdp = {
        testing::Udp("::1", LocalPort6(udp6.Get()), static_cast<uint32_t>(::getpid()))};
    EXPECT_EQ(Mine(udp.rows), expectedUdp) << static_cast<int>(source);
  }
}

// [::]:dualPort takes IPv4 as well, [::]:sharedPort and the loopback sockets IPv6 alone: netlink
// tells them apart; a connection it says nothing of.
TEST_F(LiveIpv6Endpoints, NetlinkTellsDualStackListenersFromIpv6OnlyOnes) {
  LinuxEndpointSource endpoints({"/proc", TableSource::kNetlink});
  const auto fetch = endpoints.Begin(OwnerScope::AllProcesses());
  std::map<std::pair<uint16_t, uint32_t>, std::optional<bool>> marks;
  for (const TcpRow& row : fetch->FetchTcpTable().rows) {
    if (row.owningPid == static_cast<uint32_t>(::getpid()) && row.family == IpFamily::kIpv6) {
      marks[{PortNumber(row.localPort), row.state}] = row.ipv6Only;
    }
  }
  EXPECT_EQ(marks[std::pair(dualPort, kTcpListen)], false);
  EXPECT_EQ(marks[std::pair(sharedPort, kTcpListen)], true);
  EXPECT_EQ(marks[std::pair(loopbackPort, kTcpListen)], true);
  EXPECT_EQ(marks[std::pair(loopbackPort, kTcpEstablished)], std::nullopt);
  const UdpTable udp = fetch->FetchUdpTable();
  const auto ours = std::find_if(udp.rows.begin(), udp.rows.end(), [&](const UdpRow& row) {
    return PortNumber(row.localPort) == LocalPort6(udp6.Get());
  });
  ASSERT_NE(ours, udp.rows.end());
  EXPECT_EQ(ours->ipv6Only, true);
}

TEST_F(LiveIpv6Endpoints, OneTcpDumpOfBothFamiliesListsWhatADumpPerFamilyLists) {
  std::vector<uint64_t> ours;
  for (const UniqueFd* fd : {&loopbackListener, &loopbackClient, &loopbackServer, &dualStack,
                             &ipv4Client, &dualServer, &ipv4Listener, &v6Only}) {
    struct stat socket {};
    ASSERT_EQ(::fstat(fd->Get(), &socket), 0);
    ours.push_back(socket.st_ino);
  }
  const auto mine = [&ours](SocketDump dump) {
    std::erase_if(dump.sockets, [&ours](const SocketRow& socket) {
      return std::find(ours.begin(), ours.end(), socket.inode) == ours.end();
    });
    return dump;
  };
  const struct {
    uint32_t states;
    bool byteCounts;
  } requests[] = {{~0u, false}, {~0u, true}, {1u << TCP_LISTEN, false}};
  for (const auto& [states, byteCounts] : requests) {
    const DumpRequest request{.states = states, .byteCounts = byteCounts};
    const SocketDump both = DumpTcpOfBothFamiliesByNetlink(request);
    if (both.status == SocketDump::Status::kRefused) {
      GTEST_SKIP() << "this kernel answers TCP dumps per family only";
    }
    ASSERT_EQ(both.status, SocketDump::Status::kOk);
    EXPECT_TRUE(std::is_partitioned(both.sockets.begin(), both.sockets.end(),
                                    [](const auto& s) { return s.family == IpFamily::kIpv4; }));
    const SocketDump perFamily = DumpBothFamilies([&](IpFamily family) {
      return DumpSocketsByNetlink(SocketProtocol::kTcp, family, request);
    });
    ASSERT_EQ(perFamily.status, SocketDump::Status::kOk);
    const auto byInode = [](const SocketRow& a, const SocketRow& b) { return a.inode < b.inode; };
    std::vector<SocketRow> got = mine(both).sockets;
    std::vector<SocketRow> expected = mine(perFamily).sockets;
    std::sort(got.begin(), got.end(), byInode);
    std::sort(expected.begin(), expected.end(), byInode);
    EXPECT_EQ(got, expected) << states << " " << byteCounts;
    EXPECT_EQ(got.size(), states == ~0u ? ours.size() : 4u) << states;
    if (byteCounts) {
      EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](const auto& s) { return s.traffic; }));
    }
  }
}

TEST_F(LiveIpv6Endpoints, CountsAndPortSearchTakeIpv6Rows) {
  LinuxEndpointSource endpoints;
  PortStatsTable stats;
  BuildProcessPortStats(*endpoints.Begin(OwnerScope::AllProcesses()), stats);
  const uint32_t self = static_cast<uint32_t>(::getpid());
  EXPECT_EQ(stats.Find(self) ? *stats.Find(self) : PortStatsEntry{},
            (PortStatsEntry{self, 4, 1, 4}));

  // A port held over IPv6 only is found.
  FindPortInPortTable(*endpoints.Begin(OwnerScope::AllProcesses()), loopbackPort, stats);
  EXPECT_NE(stats.Find(self), nullptr);
}

// A process of its own holding a TCP listener and a UDP socket on loopback until it is ended.
class ShortLivedHolder {
 public:
  ShortLivedHolder() {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      const UniqueFd tcp = Bound(SOCK_STREAM, "127.0.0.1", 0);
      const UniqueFd udp = Bound(SOCK_DGRAM, "127.0.0.1", 0);
      const uint16_t ports[2] = {LocalPort(tcp.Get()), LocalPort(udp.Get())};
      (void)!::write(pipeFds[1], ports, sizeof ports);
      for (;;) {
        ::pause();
      }
    }
    ::close(pipeFds[1]);
    uint16_t ports[2] = {};
    const bool told = pid_ > 0 && ::read(pipeFds[0], ports, sizeof ports) == sizeof ports;
    ::close(pipeFds[0]);
    if (!told) {
      End();
    }
    tcpPort_ = ports[0];
    udpPort_ = ports[1];
  }
  ShortLivedHolder(const ShortLivedHolder&) = delete;
  ShortLivedHolder& operator=(const ShortLivedHolder&) = delete;
  ~ShortLivedHolder() { End(); }

  bool Running() const { return pid_ > 0; }
  uint16_t TcpPort() const { return tcpPort_; }
  uint16_t UdpPort() const { return udpPort_; }
  // Kills the process and waits until it is gone, with its sockets.
  void End() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  uint16_t tcpPort_ = 0;
  uint16_t udpPort_ = 0;
};

// Under churn, processes end between the read of a table and the owner scan; their sockets
// close with them. Here one does so every time, and its ports must not show on the kernel's row.
TEST(LiveEndpointChurn, SocketsOfAProcessEndingBeforeTheScanAreNotTheKernels) {
  for (const bool tcpFirst : {true, false}) {
    SCOPED_TRACE(tcpFirst ? "TCP read first" : "UDP read first");
    ShortLivedHolder holder;
    ASSERT_TRUE(holder.Running());
    LinuxEndpointOptions options{"/proc", TableSource::kNetlink};
    options.beforeOwnerScan = [&holder] { holder.End(); };
    LinuxEndpointSource endpoints(options);
    const auto fetch = endpoints.Begin(OwnerScope::AllProcesses());
    if (tcpFirst) {
      const TcpTable tcp = fetch->FetchTcpTable();
      ASSERT_TRUE(tcp.Ok());
      EXPECT_TRUE(std::none_of(tcp.rows.begin(), tcp.rows.end(), [&](const TcpRow& row) {
        return row.owningPid == 0 && row.localAddr == Address("127.0.0.1") &&
               PortNumber(row.localPort) == holder.TcpPort() && row.state == kTcpListen;
      }));
    } else {
      const UdpTable udp = fetch->FetchUdpTable();
      ASSERT_TRUE(udp.Ok());
      EXPECT_TRUE(std::none_of(udp.rows.begin(), udp.rows.end(), [&](const UdpRow& row) {
        return row.owningPid == 0 && row.localAddr == Address("127.0.0.1") &&
               PortNumber(row.localPort) == holder.UdpPort();
      }));
    }
  }
}

// A child with one UDP socket that, when told, closes it and opens another at the same number:
// its count of descriptors stays, so nothing but its table shows the change.
class UdpReplacer {
 public:
  UdpReplacer() {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(pair[0]);
      UniqueFd udp = Bound(SOCK_DGRAM, "127.0.0.1", 0);
      Tell(pair[1], udp.Get());
      char command = 0;
      while (::read(pair[1], &command, 1) == 1 && command == 'r') {
        UniqueFd next = Bound(SOCK_DGRAM, "127.0.0.1", 0);
        ::dup3(next.Get(), udp.Get(), O_CLOEXEC);
        Tell(pair[1], udp.Get());
      }
      ::_exit(0);
    }
    ::close(pair[1]);
    control_.Reset(pair[0]);
    inode_ = Heard();
  }
  UdpReplacer(const UdpReplacer&) = delete;
  UdpReplacer& operator=(const UdpReplacer&) = delete;
  ~UdpReplacer() {
    control_.Reset();
    if (pid_ > 0) {
      ::waitpid(pid_, nullptr, 0);
    }
  }

  uint32_t Pid() const { return static_cast<uint32_t>(pid_); }
  uint64_t Inode() const { return inode_; }
  // Replaces the socket; gives the new one's inode.
  uint64_t Replace() { return ::write(control_.Get(), "r", 1) == 1 ? (inode_ = Heard()) : 0; }

 private:
  static void Tell(int channel, int fd) {
    struct stat entry {};
    ::fstat(fd, &entry);
    const uint64_t inode = entry.st_ino;
    (void)!::write(channel, &inode, sizeof inode);
  }
  uint64_t Heard() {
    uint64_t inode = 0;
    return ::read(control_.Get(), &inode, sizeof inode) == sizeof inode ? inode : 0;
  }

  pid_t pid_ = -1;
  UniqueFd control_;
  uint64_t inode_ = 0;
};

// A UDP socket closed after the owners were read, and another opened at its number: the second
// is listed in no table read before the owners, and the first is found closed. Neither shows
// under the kernel or under no process, in a one-time look or a watch's.
TEST(LiveEndpointChurn, ASocketOpenedInPlaceAfterTheOwnersWereReadIsNotLeftWithoutOwner) {
  for (const bool laterFetches : {false, true}) {
    SCOPED_TRACE(laterFetches ? "watching" : "one look");
    UdpReplacer replacer;
    const uint64_t first = replacer.Inode();
    ASSERT_NE(first, 0u);
    LinuxEndpointOptions options{"/proc", TableSource::kNetlink};
    options.laterFetches = laterFetches;
    LinuxEndpointSource endpoints(options);
    const auto fetch = endpoints.Begin(OwnerScope::AllProcesses());
    ASSERT_TRUE(fetch->FetchTcpTable().Ok());
    const uint64_t second = replacer.Replace();
    ASSERT_NE(second, 0u);
    const UdpTable udp = fetch->FetchUdpTable();
    ASSERT_TRUE(udp.Ok());
    for (const UdpRow& row : udp.rows) {
      if (row.inode == first || row.inode == second) {
        EXPECT_EQ(row.owningPid, replacer.Pid()) << row.inode;
      }
    }
  }
}

}  // namespace
}  // namespace kalvoran
