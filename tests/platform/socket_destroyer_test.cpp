#include "platform/linux/socket_destroyer.h"

#include <arpa/inet.h>
#include <linux/capability.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/linux/sock_diag.h"
#include "sysutil/unique_fd.h"

namespace kalvoran {
namespace {

// One loopback connection: a listener, the connecting end and the accepted end.
struct Connection {
  UniqueFd listener, client, server;
};

// listenFamily and connectTo say which kind: IPv4, IPv6, or IPv6 sockets talking IPv4. A port
// of 0 lets the kernel choose the listener's.
Connection Connect(int family, const char* address, uint16_t port = 0) {
  Connection connection;
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (family == AF_INET) {
    auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    inet_pton(AF_INET, address, &v4.sin_addr);
    length = sizeof v4;
  } else {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    inet_pton(AF_INET6, address, &v6.sin6_addr);
    length = sizeof v6;
  }
  connection.listener.Reset(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int reuse = 1;
  ::setsockopt(connection.listener.Get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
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

// The row a table would show for a connection's end (an IPv4-mapped socket as an IPv4 row), with
// the socket's inode and, where `withCookie`, its cookie, as a dump names them.
TcpRow RowOf(int fd, bool withCookie = false) {
  sockaddr_storage local{};
  sockaddr_storage remote{};
  socklen_t length = sizeof local;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  length = sizeof remote;
  ::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &length);
  TcpRow row;
  row.state = kTcpEstablished;
  struct stat info {};
  ::fstat(fd, &info);
  row.inode = info.st_ino;
  uint64_t cookie = 0;
  socklen_t cookieLength = sizeof cookie;
  if (withCookie && ::getsockopt(fd, SOL_SOCKET, SO_COOKIE, &cookie, &cookieLength) == 0) {
    row.cookie = cookie;
  }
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

// Closes a connection's end with a reset, so that no time-wait entry keeps its ends.
void Reset(UniqueFd& end) {
  const linger now{1, 0};
  ::setsockopt(end.Get(), SOL_SOCKET, SO_LINGER, &now, sizeof now);
  end.Reset();
}

// Whether a listener still takes connections: a new one to its address is accepted.
bool StillListening(int listener) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return false;
  }
  const UniqueFd client(::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (::connect(client.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0) {
    return false;
  }
  const UniqueFd accepted(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  return accepted.Valid();
}

// Whether `check` holds in a child process that has given up one capability.
template <typename Check>
bool HoldsWithoutCapability(int capability, Check check) {
  const pid_t child = ::fork();
  if (child == 0) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    ::syscall(SYS_capget, &header, data);
    data[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
    ::syscall(SYS_capset, &header, data);
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

uint64_t NamespaceInodeOf(const char* path) {
  struct stat info {};
  return ::stat(path, &info) == 0 ? info.st_ino : 0;
}

// A thread living in a network namespace of its own, its loopback up, until the object goes.
// Sockets made through Run stay in that namespace whichever thread uses them later.
class NamespaceThread {
 public:
  NamespaceThread()
      : thread_([this] {
          std::unique_lock lock(mutex_);
          entered_ = ::unshare(CLONE_NEWNET) == 0 && LoopbackUp();
          tid_ = static_cast<uint32_t>(::gettid());
          inode_ = NamespaceInodeOf("/proc/thread-self/ns/net");
          ready_ = true;
          changed_.notify_all();
          while (!done_) {
            if (work_) {
              work_();
              work_ = nullptr;
              changed_.notify_all();
            }
            changed_.wait(lock);
          }
        }) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ready_; });
  }
  ~NamespaceThread() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  bool Entered() const { return entered_; }
  uint32_t Tid() const { return tid_; }
  uint64_t Inode() const { return inode_; }
  template <typename Work>
  void Run(Work work) {
    std::unique_lock lock(mutex_);
    work_ = work;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !work_; });
  }

 private:
  static bool LoopbackUp() {
    const UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    if (::ioctl(fd.Get(), SIOCGIFFLAGS, &request) != 0) {
      return false;
    }
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    return ::ioctl(fd.Get(), SIOCSIFFLAGS, &request) == 0;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> work_;
  bool ready_ = false;
  bool done_ = false;
  bool entered_ = false;
  uint32_t tid_ = 0;
  uint64_t inode_ = 0;
  std::thread thread_;
};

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

// A dump names each socket by the cookie the socket itself reports.
TEST_F(SocketDestroyerTest, DumpsNameEverySocketByItsCookie) {
  Connection connection = Connect(AF_INET, "127.0.0.1");
  ASSERT_TRUE(connection.server.Valid());
  const TcpRow row = RowOf(connection.client.Get(), true);
  ASSERT_NE(row.cookie, 0u);
  const SocketDump dump = DumpTcpOfBothFamiliesByNetlink({.byteCounts = false});
  ASSERT_EQ(dump.status, SocketDump::Status::kOk);
  const auto listed = std::find_if(dump.sockets.begin(), dump.sockets.end(),
                                   [&](const SocketRow& s) { return s.inode == row.inode; });
  ASSERT_NE(listed, dump.sockets.end());
  EXPECT_EQ(listed->cookie, row.cookie);
  EXPECT_EQ(listed->netns, 0u);
}

// A connection closed between the look that showed it and the close: asked by its ends, the
// kernel would take the listener on its local end instead. The close says "already gone" and the
// listener is left alone, whether the row names the socket's cookie (from a dump) or only its
// inode (from the /proc tables). Nor is a listener's own row ever closed.
TEST_F(SocketDestroyerTest, AGoneConnectionNeverTakesItsListenerWithIt) {
  struct Case {
    int family;
    const char* address;
    bool withCookie;
  };
  for (const Case& c : {Case{AF_INET, "127.0.0.1", true}, Case{AF_INET, "127.0.0.1", false},
                        Case{AF_INET6, "::1", true}, Case{AF_INET6, "::1", false}}) {
    const std::string what = std::string(c.address) + (c.withCookie ? " by cookie" : " by inode");
    Connection connection = Connect(c.family, c.address);
    ASSERT_TRUE(connection.server.Valid()) << what;
    // The accepted end: its local end is the listener's.
    const TcpRow row = RowOf(connection.server.Get(), c.withCookie);
    Reset(connection.server);
    Reset(connection.client);
    EXPECT_EQ(destroyer.Close(row), CloseFailure::kNotFound) << what;
    EXPECT_TRUE(StillListening(connection.listener.Get())) << what;

    TcpRow listener = RowOf(connection.listener.Get(), c.withCookie);
    listener.state = kTcpListen;
    EXPECT_EQ(destroyer.Close(listener), CloseFailure::kNotAConnection) << what;
    EXPECT_TRUE(StillListening(connection.listener.Get())) << what;
  }
}

// A connection in another network namespace is closed there; the host's listener on the same
// port, which the kernel would find for those ends in the host's namespace, is left alone.
TEST_F(SocketDestroyerTest, ClosesAConnectionInItsOwnNamespace) {
  Connection host = Connect(AF_INET, "0.0.0.0");
  ASSERT_TRUE(host.listener.Valid());
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  ::getsockname(host.listener.Get(), reinterpret_cast<sockaddr*>(&bound), &length);
  NamespaceThread space;
  if (!space.Entered()) {
    GTEST_SKIP() << "this machine does not let the test make a network namespace";
  }
  Connection inside;
  space.Run([&] { inside = Connect(AF_INET, "127.0.0.1", ntohs(bound.sin_port)); });
  ASSERT_TRUE(inside.server.Valid());
  TcpRow row = RowOf(inside.server.Get(), true);
  row.netns = space.Inode();
  row.owningPid = space.Tid();

  // Without the right to enter the namespace the close is refused for that reason, and nothing
  // is closed.
  EXPECT_TRUE(HoldsWithoutCapability(
      CAP_SYS_ADMIN, [&] { return destroyer.Close(row) == CloseFailure::kNoPermission; }));
  EXPECT_FALSE(Aborted(inside.server.Get()));

  EXPECT_EQ(destroyer.Close(row), std::nullopt);
  EXPECT_TRUE(Aborted(inside.server.Get()));
  EXPECT_TRUE(StillListening(host.listener.Get()));
  EXPECT_EQ(destroyer.Close(row), CloseFailure::kNotFound);

  // A namespace that no process or mount keeps any more holds no connection.
  row.netns = 1;
  EXPECT_EQ(destroyer.Close(row), CloseFailure::kNotFound);
}

// Without CAP_NET_ADMIN the probe says so and a close is refused for that reason.
TEST_F(SocketDestroyerTest, WithoutTheCapabilityTheReasonIsPermission) {
  Connection connection = Connect(AF_INET, "127.0.0.1");
  ASSERT_TRUE(connection.server.Valid());
  const TcpRow row = RowOf(connection.client.Get());
  EXPECT_TRUE(HoldsWithoutCapability(CAP_NET_ADMIN, [&] {
    const CloseAbility ability = destroyer.Probe();
    return !ability.permitted && ability.supported &&
           destroyer.Close(row) == CloseFailure::kNoPermission;
  }));
  EXPECT_FALSE(Aborted(connection.client.Get()));
}

}  // namespace
}  // namespace kalvoran
