#include "platform/linux/socket_destroyer.h"

#include <arpa/inet.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "sysutil/unique_fd.h"

namespace kalvoran {
namespace {

// One loopback connection: a listener, the connecting end and the accepted end.
struct Connection {
  UniqueFd listener, client, server;
};

// listenFamily and connectTo say which kind: IPv4, IPv6, or IPv6 sockets talking IPv4.
Connection Connect(int family, const char* address) {
  Connection connection;
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (family == AF_INET) {
    auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
    v4.sin_family = AF_INET;
    inet_pton(AF_INET, address, &v4.sin_addr);
    length = sizeof v4;
  } else {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
    v6.sin6_family = AF_INET6;
    inet_pton(AF_INET6, address, &v6.sin6_addr);
    length = sizeof v6;
  }
  connection.listener.Reset(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (::bind(connection.listener.Get(), reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
      ::listen(connection.listener.Get(), 4) != 0 ||
      ::getsockname(connection.listener.Get(), reinterpret_cast<sockaddr*>(&storage), &length) !=
          0) {
    return {};
  }
  connection.client.Reset(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (::connect(connection.client.Get(), reinterpret_cast<sockaddr*>(&storage), length) != 0) {
    return {};
  }
  connection.server.Reset(::accept4(connection.listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
  return connection;
}

// The row a table would show for the connecting end (an IPv4-mapped socket as an IPv4 row).
TcpRow RowOf(int fd) {
  sockaddr_storage local{};
  sockaddr_storage remote{};
  socklen_t length = sizeof local;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  length = sizeof remote;
  ::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &length);
  TcpRow row;
  row.state = kTcpEstablished;
  if (local.ss_family == AF_INET) {
    const auto& l = reinterpret_cast<const sockaddr_in&>(local);
    const auto& r = reinterpret_cast<const sockaddr_in&>(remote);
    row.localAddr = l.sin_addr.s_addr;
    row.localPort = l.sin_port;
    row.remoteAddr = r.sin_addr.s_addr;
    row.remotePort = r.sin_port;
    return row;
  }
  const auto& l = reinterpret_cast<const sockaddr_in6&>(local);
  const auto& r = reinterpret_cast<const sockaddr_in6&>(remote);
  row.localPort = l.sin6_port;
  row.remotePort = r.sin6_port;
  if (IN6_IS_ADDR_V4MAPPED(&l.sin6_addr)) {
    std::memcpy(&row.localAddr, &l.sin6_addr.s6_addr[12], 4);
    std::memcpy(&row.remoteAddr, &r.sin6_addr.s6_addr[12], 4);
    return row;
  }
  row.family = IpFamily::kIpv6;
  std::memcpy(row.localAddr6.bytes.data(), &l.sin6_addr, 16);
  std::memcpy(row.remoteAddr6.bytes.data(), &r.sin6_addr, 16);
  return row;
}

bool Aborted(int fd) {
  char byte;
  return ::recv(fd, &byte, 1, MSG_DONTWAIT) < 0 && errno == ECONNABORTED;
}

class SocketDestroyerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const CloseAbility ability = destroyer.Probe();
    if (!ability.supported || !ability.permitted) {
      GTEST_SKIP() << MissingAbilityText(ability);
    }
  }
  SocketDestroyer destroyer;
};

// Each kind of connection is closed by its row; a second connection of the same kind is left
// alone, and closing the first again finds nothing.
TEST_F(SocketDestroyerTest, ClosesTheNamedConnectionOnly) {
  struct Case {
    int family;
    const char* address;
  };
  for (const Case& c :
       {Case{AF_INET, "127.0.0.1"}, Case{AF_INET6, "::1"}, Case{AF_INET6, "::ffff:127.0.0.1"}}) {
    Connection target = Connect(c.family, c.address);
    Connection bystander = Connect(c.family, c.address);
    if (!target.server.Valid() || !bystander.server.Valid()) {
      ADD_FAILURE() << "no loopback connection for " << c.address;
      continue;
    }
    const TcpRow row = RowOf(target.client.Get());
    EXPECT_EQ(destroyer.Close(row), std::nullopt) << c.address;
    EXPECT_TRUE(Aborted(target.client.Get())) << c.address;
    EXPECT_FALSE(Aborted(bystander.client.Get())) << c.address;
    EXPECT_EQ(::send(bystander.client.Get(), "x", 1, MSG_NOSIGNAL), 1) << c.address;
    EXPECT_EQ(destroyer.Close(row), CloseFailure::kNotFound) << c.address;
  }
}

// Without CAP_NET_ADMIN the probe says so and a close is refused for that reason.
TEST_F(SocketDestroyerTest, WithoutTheCapabilityTheReasonIsPermission) {
  Connection connection = Connect(AF_INET, "127.0.0.1");
  ASSERT_TRUE(connection.server.Valid());
  const TcpRow row = RowOf(connection.client.Get());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    ::syscall(SYS_capget, &header, data);
    data[CAP_TO_INDEX(CAP_NET_ADMIN)].effective &= ~CAP_TO_MASK(CAP_NET_ADMIN);
    ::syscall(SYS_capset, &header, data);
    const CloseAbility ability = destroyer.Probe();
    const bool right = !ability.permitted && ability.supported &&
                       destroyer.Close(row) == CloseFailure::kNoPermission;
    ::_exit(right ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(Aborted(connection.client.Get()));
}

}  // namespace
}  // namespace kalvoran
