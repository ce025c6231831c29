/*
 * Checks the endpoint, process and namespace readers against real Linux network namespaces, and
 * the small text parsers behind them against fixed strings. In many tests a forked child enters a
 * namespace, opens sockets there, often on a port the test process holds too, and reports through
 * a pipe; the test then queries the library and compares owners, inodes and container names. Order
 * matters: a host listener is bound first so that the kernel picks the port, and the child must
 * have reported before anything is read. Where the machine refuses to make namespaces, the tests
 * that need them are skipped, not failed.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "inventory/process_rows.h"
#include "inventory/refresh.h"
#include "platform/linux/held_socket_probe.h"
#include "platform/linux/linux_endpoint_source.h"
#include "platform/linux/linux_process_source.h"
#include "platform/linux/namespace_tables.h"
#include "platform/linux/namespace_view.h"
#include "platform/linux/net_namespaces.h"
#include "platform/linux/sock_diag.h"
#include "platform/linux/socket_counts.h"
#include "platform/linux/socket_owners.h"
#include "sysutil/unique_fd.h"
#include "tables/process_namespaces.h"
#include "tables/text_table.h"

// POSIX leaves this declaration to the program. RunIp passes it on so that `ip` runs with the
// test's own environment.
extern char** environ;

namespace kalvoran {
namespace {

using TableSource = LinuxEndpointOptions::TableSource;

// First byte the child writes when it could not enter its namespace. The tests turn it into a
// skip, while 'F', for a later step that failed, makes them fail.
constexpr char kNotPermitted = 'P';
constexpr char kListening = 'L';

// Port 0 lets the kernel pick a free port, which LocalPort then reads back. When bind or listen
// fails the result is an empty UniqueFd, so callers check Valid() before using it.
UniqueFd LoopbackListener(uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in endpoint{};
  endpoint.sin_family = AF_INET;
  endpoint.sin_port = htons(port);
  endpoint.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) != 0 ||
      ::listen(fd.Get(), 4) != 0) {
    return UniqueFd();
  }
  return fd;
}

// Gives the port in host byte order. The address starts zeroed, so a getsockname that fails yields
// 0.
uint16_t LocalPort(int fd) {
  sockaddr_in endpoint{};
  socklen_t length = sizeof endpoint;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&endpoint), &length);
  return ntohs(endpoint.sin_port);
}

// Reads thread-self, not self: setns moves one thread only, and /proc/self describes the main
// thread, whatever namespace the calling one is in. 0 stands for an inode that could not be read.
uint64_t ThreadNamespace() {
  return ReadNetNamespaceInode("/proc", "thread-self").value_or(0);
}

// What a namespace child holds: nothing, a TCP listener on a loopback port, that listener with
// a connection to it, or that listener and a UDP socket on the same port, kept once the child
// went back to the namespace it came from (no process lives in the one they are in then).
enum class Holding { kNothing, kListener, kConnection, kLeftBehind };

// A child process in a network namespace of its own (a fresh one, as `unshare -n` makes, or a
// named one), with loopback up and, unless told otherwise, a TCP listener on a loopback port.
// Killed and reaped at the end.
class NamespaceChild {
 public:
  // Returns only after the child has reported or died, so once Listening() holds, the sockets
  // asked for exist and can be looked up. If the pipe cannot be made there is no child, and the
  // status stays 0, which is neither permitted-but-failed nor listening.
  NamespaceChild(uint16_t port, const std::string& namedNamespace = {},
                 Holding holding = Holding::kListener) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
      return;
    }
    UniqueFd readEnd(pipeFds[0]);
    UniqueFd writeEnd(pipeFds[1]);
    // Built before the fork because making a string may allocate, and in the child another
    // thread's copy of the allocator lock could stay locked for good.
    const std::string namedPath = "/run/netns/" + namedNamespace;
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only system calls from here on: the parent has threads. The child keeps none of the
      // parent's sockets, so it holds its own listener alone.
      constexpr int kReportFd = 3;
      ::dup2(writeEnd.Get(), kReportFd);
      ::close_range(kReportFd + 1, ~0u, 0);
      // Sends one status byte. The result is dropped on purpose: a child that cannot write has no
      // other way to tell, and the parent takes a missing byte as a failure.
      const auto report = [](char status) { (void)!::write(kReportFd, &status, 1); };
      // Opened before the namespace changes, since afterwards this path would lead to the new
      // namespace. The kLeftBehind case needs it to go back.
      const int home = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
      int entered = -1;
      // An empty name asks for a fresh namespace through unshare; any other name is entered
      // through its mount under /run/netns. A mount that cannot be opened counts as not entered,
      // just like a refused call.
      if (namedNamespace.empty()) {
        entered = ::unshare(CLONE_NEWNET);
      } else {
        const int nsFd = ::open(namedPath.c_str(), O_RDONLY | O_CLOEXEC);
        entered = nsFd < 0 ? -1 : ::setns(nsFd, CLONE_NEWNET);
      }
      if (entered != 0) {
        report(kNotPermitted);
        ::_exit(1);
      }
      const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      ifreq request{};
      std::strcpy(request.ifr_name, "lo");
      request.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
      if (::ioctl(control, SIOCSIFFLAGS, &request) != 0) {
        report('F');
        ::_exit(1);
      }
      ::close(control);
      // Descriptors opened from here on are plain ints that are left open: the child must hold its
      // sockets until it is killed.
      if (holding != Holding::kNothing) {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in endpoint{};
        endpoint.sin_family = AF_INET;
        endpoint.sin_port = htons(port);
        endpoint.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // getsockname writes the bound address back into endpoint, so with port 0 the connect
        // below goes to the port the kernel picked.
        socklen_t length = sizeof endpoint;
        if (::bind(listener, reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) != 0 ||
            ::listen(listener, 4) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&endpoint), &length) != 0) {
          report('F');
          ::_exit(1);
        }
        // Nobody accepts the connection. The listen backlog completes it in the kernel, which
        // already leaves both ends in place next to the listener.
        const int client =
            holding == Holding::kConnection ? ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
        if (client >= 0 &&
            ::connect(client, reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) != 0) {
          report('F');
          ::_exit(1);
        }
      }
      // Stays zeroed unless sockets are left behind, so the inode sent below is 0 in the other
      // cases.
      struct stat space {};
      if (holding == Holding::kLeftBehind) {
        const int datagrams = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in endpoint{};
        endpoint.sin_family = AF_INET;
        endpoint.sin_port = htons(port);
        endpoint.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The steps run in this order for a reason: the socket is bound and the inode taken while
        // the child is still inside, and setns home comes last. Sockets stay in the namespace they
        // were created in, so both remain there after the process has left.
        if (::bind(datagrams, reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) != 0 ||
            ::stat("/proc/self/ns/net", &space) != 0 || ::setns(home, CLONE_NEWNET) != 0) {
          report('F');
          ::_exit(1);
        }
      }
      // The status byte goes first and the inode after it, the order in which the parent reads
      // them. The inode is written at the size of st_ino and read at the size of leftIn_, so the
      // two must agree.
      report(kListening);
      (void)!::write(kReportFd, &space.st_ino, sizeof space.st_ino);
      // The child has to stay alive: its exit would close the sockets and take away the process
      // the tests look for. SIGKILL from End() is what stops it.
      for (;;) {
        ::pause();
      }
    }
    // Without closing the parent's own write end, the read below would block forever if the child
    // died silently. With it closed, the read returns 0 and the status becomes 'F'.
    writeEnd.Reset();
    if (pid_ > 0 && ::read(readEnd.Get(), &status_, 1) != 1) {
      status_ = 'F';
    }
    // An inode follows only the listening status. A short read turns the child into a failed one,
    // so that no test works with half a number.
    if (status_ == kListening &&
        ::read(readEnd.Get(), &leftIn_, sizeof leftIn_) != static_cast<ssize_t>(sizeof leftIn_)) {
      status_ = 'F';
    }
  }
  // A copy would kill and reap the same pid a second time, by when it could belong to another
  // process.
  NamespaceChild(const NamespaceChild&) = delete;
  NamespaceChild& operator=(const NamespaceChild&) = delete;
  ~NamespaceChild() { End(); }

  // May be called early by a test and again by the destructor: the pid is reset to -1, so the
  // second call does nothing. It waits for the child, so on return the process is gone from /proc
  // as well.
  void End() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  // Take it before End(), which sets pid_ to -1; the cast would then give 4294967295.
  uint32_t Pid() const { return static_cast<uint32_t>(pid_); }
  bool NotPermitted() const { return status_ == kNotPermitted; }
  bool Listening() const { return status_ == kListening; }
  // The namespace a kLeftBehind child left its sockets in.
  uint64_t LeftIn() const { return leftIn_; }

 private:
  pid_t pid_ = -1;
  // 0 means that no report was received; otherwise it is 'P', 'L' or 'F'.
  char status_ = 0;
  uint64_t leftIn_ = 0;
};

// A macro because GTEST_SKIP and ASSERT_TRUE return from the function they stand in. In a helper
// function they would leave only the helper, and the test would go on with a child that is not
// there.
#define REQUIRE_NAMESPACE(child)                                                              \
  do {                                                                                        \
    if ((child).NotPermitted()) {                                                             \
      GTEST_SKIP() << "this machine does not let the test make network namespaces "           \
                      "(unshare or setns with CLONE_NEWNET refused): namespace test not run"; \
    }                                                                                         \
    ASSERT_TRUE((child).Listening()) << "the namespace child could not listen";               \
  } while (false)

// Runs `ip` with the given arguments and waits for it. True only if it was found, ended by itself
// and returned 0, so a machine without the tool looks the same as one that refuses the command.
bool RunIp(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "ip");
  std::vector<char*> argv;
  // Bound by reference, as argv keeps pointers into these very strings. They are collected after
  // the insert above, which may move the strings.
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "ip", nullptr, nullptr, argv.data(), environ) != 0) {
    return false;
  }
  int status = 0;
  // The status is looked at only once waitpid has returned this pid; before that it holds nothing
  // from the child.
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A namespace made with `ip netns add`, removed at the end.
class NamedNamespace {
 public:
  // The pid in the name keeps test runs going on side by side from using the same namespace.
  NamedNamespace() : name_("kalvoran-test-" + std::to_string(::getpid())) {
    made_ = RunIp({"netns", "add", name_});
  }
  NamedNamespace(const NamedNamespace&) = delete;
  NamedNamespace& operator=(const NamedNamespace&) = delete;
  ~NamedNamespace() {
    // Only a namespace this object added is deleted. If the add failed because the name was taken,
    // that namespace belongs to someone else.
    if (made_) {
      RunIp({"netns", "delete", name_});
    }
  }
  const std::string& Name() const { return name_; }
  bool Made() const { return made_; }

 private:
  std::string name_;
  bool made_ = false;
};

std::vector<uint32_t> ListenerOwners(EndpointSource& source, uint16_t port) {
  const auto fetch = source.Begin(OwnerScope::AllProcesses());
  const TcpTable table = fetch->FetchTcpTable();
  EXPECT_TRUE(table.Ok());
  std::vector<uint32_t> owners;
  for (const TcpRow& row : table.rows) {
    if (IsListening(row) && PortNumber(row.localPort) == port &&
        row.localAddr == htonl(INADDR_LOOPBACK)) {
      owners.push_back(row.owningPid);
    }
  }
  std::sort(owners.begin(), owners.end());
  return owners;
}

// Points into the caller's vector, so the result lasts only as long as that vector is left
// unchanged. It is nullptr when the pid has no entry.
const ProcessNamespace* NamespaceOf(const std::vector<ProcessNamespace>& namespaces, uint32_t pid) {
  const auto found =
      std::find_if(namespaces.begin(), namespaces.end(),
                   [pid](const ProcessNamespace& entry) { return entry.pid == pid; });
  return found == namespaces.end() ? nullptr : &*found;
}

// Puts expected pids in the order ListenerOwners returns. A child's pid may be lower than its
// parent's once pid numbers have wrapped, so creation order is not enough.
std::vector<uint32_t> Sorted(std::vector<uint32_t> pids) {
  std::sort(pids.begin(), pids.end());
  return pids;
}

// The parameter picks where the tables come from, so each TEST_P below runs once with kAuto and
// once with kProcFiles and must give the same answer.
class NamespacesTest : public ::testing::TestWithParam<TableSource> {};

// Each namespace has its own set of ports, so three listeners can hold the same address and port
// at once. A reader that merged rows by address and port would report one owner instead of three.
TEST_P(NamespacesTest, SamePortInTheHostAndTwoNamespacesShowsEveryHolderInItsOwnNamespace) {
  const UniqueFd host = LoopbackListener(0);
  ASSERT_TRUE(host.Valid());
  const uint16_t port = LocalPort(host.Get());
  NamespaceChild first(port);
  REQUIRE_NAMESPACE(first);
  NamespaceChild second(port);
  REQUIRE_NAMESPACE(second);

  LinuxEndpointSource source({"/proc", GetParam()});
  EXPECT_EQ(ListenerOwners(source, port),
            Sorted({static_cast<uint32_t>(::getpid()), first.Pid(), second.Pid()}));

  const auto fetch = source.Begin(OwnerScope::AllProcesses());
  fetch->FetchTcpTable();
  fetch->FetchUdpTable();
  const std::vector<ProcessNamespace> namespaces = fetch->FetchProcessNamespaces();
  const ProcessNamespace* ours = NamespaceOf(namespaces, static_cast<uint32_t>(::getpid()));
  const ProcessNamespace* firstNs = NamespaceOf(namespaces, first.Pid());
  const ProcessNamespace* secondNs = NamespaceOf(namespaces, second.Pid());
  // A fatal check, because the pointers are dereferenced right after it.
  ASSERT_TRUE(ours && firstNs && secondNs);
  EXPECT_TRUE(ours->host);
  EXPECT_EQ(ours->container, "");
  for (const ProcessNamespace* child : {firstNs, secondNs}) {
    EXPECT_FALSE(child->host);
    EXPECT_FALSE(child->unreadable);
    EXPECT_NE(child->container, "");
    EXPECT_NE(child->inode, ours->inode);
  }
  EXPECT_NE(firstNs->inode, secondNs->inode);
}

// The test process holds the same port on its own loopback. The scope names only the child, and
// exactly one row must be its: 0 would mean its namespace was not read, 2 that the listener was
// listed twice.
TEST_P(NamespacesTest, ADetailFillOfAContainerProcessSeesItsOwnLoopbackOnly) {
  const UniqueFd host = LoopbackListener(0);
  ASSERT_TRUE(host.Valid());
  const uint16_t port = LocalPort(host.Get());
  NamespaceChild child(port);
  REQUIRE_NAMESPACE(child);

  LinuxEndpointSource source({"/proc", GetParam()});
  const auto fetch = source.Begin(OwnerScope::OnlyProcess(child.Pid()));
  const TcpTable table = fetch->FetchTcpTable();
  const auto held = std::count_if(table.rows.begin(), table.rows.end(), [&](const TcpRow& row) {
    return row.owningPid == child.Pid() && PortNumber(row.localPort) == port;
  });
  EXPECT_EQ(held, 1);
}

INSTANTIATE_TEST_SUITE_P(BothTableSources, NamespacesTest,
                         ::testing::Values(TableSource::kAuto, TableSource::kProcFiles));

// A host process can make a socket in an `ip netns` namespace and go back: no process lives in the
// namespace then, yet its socket is there, held by a process of the host's. Every view that
// takes the namespace lists it, with its holder and the namespace it lives in.
TEST(Namespaces, ANamespaceNoProcessLivesInIsReadThroughItsMount) {
  NamedNamespace named;
  if (!named.Made()) {
    GTEST_SKIP() << "`ip netns add` is not allowed on this machine: named namespace test not run";
  }
  const std::string mount = "/run/netns/" + named.Name();
  struct stat info {};
  // The inode behind the mount is the namespace's identity, and the rows found below must carry it
  // as netns.
  ASSERT_EQ(::stat(mount.c_str(), &info), 0);
  UniqueFd listener;
  // setns changes the calling thread only, so a short-lived thread does the visit and the test's
  // own thread never leaves home. The join comes before listener is used, which makes the captured
  // reference safe to read.
  std::thread([&] {
    const UniqueFd home(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
    const UniqueFd space(::open(mount.c_str(), O_RDONLY | O_CLOEXEC));
    if (!home.Valid() || !space.Valid() || ::setns(space.Get(), CLONE_NEWNET) != 0) {
      return;
    }
    // The socket belongs to the namespace the thread is in at this moment and stays there after
    // the thread has gone home, while the descriptor belongs to the whole process.
    listener.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The zeroed address means every local address and a port picked by the kernel. Binding to it
    // works although nothing has brought loopback up in this namespace.
    sockaddr_in any{};
    any.sin_family = AF_INET;
    if (::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0 ||
        ::listen(listener.Get(), 1) != 0) {
      listener.Reset();
    }
    ::setns(home.Get(), CLONE_NEWNET);
  }).join();
  ASSERT_TRUE(listener.Valid()) << "no listener could be made in " << mount;
  const uint16_t port = LocalPort(listener.Get());

  const uint32_t self = static_cast<uint32_t>(::getpid());
  for (const std::string& choice : {std::string("all"), named.Name()}) {
    LinuxEndpointSource source({}, {NamespaceChoice::Parse(choice)});
    const TcpTable table = source.Begin(OwnerScope::AllProcesses())->FetchTcpTable();
    ASSERT_TRUE(table.Ok());
    const auto row = std::find_if(table.rows.begin(), table.rows.end(), [&](const TcpRow& row) {
      return PortNumber(row.localPort) == port && row.state == kTcpListen && row.netns != 0;
    });
    ASSERT_NE(row, table.rows.end()) << choice;
    EXPECT_EQ(row->owningPid, self) << choice;
    EXPECT_EQ(row->netns, info.st_ino) << choice;
  }
}

// A process that made sockets in a namespace of its own and went back leaves a namespace that
// neither a process nor an `ip netns` mount leads to: the sockets themselves do, as root. A
// single look and a live one (which asks each socket once) alike show them with their holder and
// the namespace they are in, the holder still the host's; an inode choice finds it too.
TEST(Namespaces, SocketsLeftInANamespaceNoProcessLivesInAreFoundThroughTheirHolder) {
  if (!MayProbeHeldSockets()) {
    GTEST_SKIP() << "without the rights to take other processes' sockets: test not run";
  }
  const UniqueFd host = LoopbackListener(0);
  ASSERT_TRUE(host.Valid());
  const uint16_t port = LocalPort(host.Get());
  NamespaceChild child(port, {}, Holding::kLeftBehind);
  REQUIRE_NAMESPACE(child);
  const uint64_t space = child.LeftIn();
  // Without this check the test could pass for the wrong reason, with sockets that had never left
  // the test's own namespace.
  ASSERT_NE(space, ThreadNamespace());

  // Takes TCP and UDP rows alike. The host listener on the same port is left out by both netns and
  // pid, so the count is 1 only if the child's socket is listed, and listed once.
  const auto heldThere = [&](const auto& rows) {
    return std::count_if(rows.begin(), rows.end(), [&](const auto& row) {
      return PortNumber(row.localPort) == port && row.netns == space &&
             row.owningPid == child.Pid() && row.localAddr == htonl(INADDR_LOOPBACK);
    });
  };
  for (const bool laterFetches : {false, true}) {
    LinuxEndpointSource source({.laterFetches = laterFetches});
    // One look for a single fetch, two from the same source for a live one. The second look shows
    // that sockets already asked about are still reported.
    for (int look = 0; look < (laterFetches ? 2 : 1); ++look) {
      const auto fetch = source.Begin(OwnerScope::AllProcesses());
      const TcpTable tcp = fetch->FetchTcpTable();
      const UdpTable udp = fetch->FetchUdpTable();
      ASSERT_TRUE(tcp.Ok() && udp.Ok());
      EXPECT_EQ(heldThere(tcp.rows), 1) << "look " << look;
      EXPECT_EQ(heldThere(udp.rows), 1) << "look " << look;
      const std::vector<ProcessNamespace> namespaces = fetch->FetchProcessNamespaces();
      const ProcessNamespace* holder = NamespaceOf(namespaces, child.Pid());
      ASSERT_NE(holder, nullptr);
      EXPECT_TRUE(holder->host);
      EXPECT_EQ(CountUnreadNamespaces(namespaces), 0u);
    }
  }

  // A choice may be the inode written as a decimal number. Only the child's listener may come
  // back, though the test process holds the same port in its own namespace.
  const NamespaceChoice byInode = NamespaceChoice::Parse(std::to_string(space));
  EXPECT_TRUE(NamespaceChoiceFound(byInode));
  LinuxEndpointSource chosen({}, {byInode});
  EXPECT_EQ(ListenerOwners(chosen, port), std::vector<uint32_t>{child.Pid()});
}

TEST(Namespaces, NamedNamespaceIsShownByItsNameAndChosenByIt) {
  NamedNamespace named;
  if (!named.Made()) {
    GTEST_SKIP() << "`ip netns add` is not allowed on this machine: named namespace test not run";
  }
  const UniqueFd host = LoopbackListener(0);
  ASSERT_TRUE(host.Valid());
  const uint16_t port = LocalPort(host.Get());
  NamespaceChild child(port, named.Name());
  REQUIRE_NAMESPACE(child);

  LinuxEndpointSource all;
  const auto fetch = all.Begin(OwnerScope::AllProcesses());
  fetch->FetchTcpTable();
  const std::vector<ProcessNamespace> namespaces = fetch->FetchProcessNamespaces();
  const ProcessNamespace* entry = NamespaceOf(namespaces, child.Pid());
  ASSERT_NE(entry, nullptr);
  // A container engine's cgroup name would win, but the test runs the child in ours.
  const std::optional<std::string> cgroupName = [] {
    FILE* file = std::fopen("/proc/self/cgroup", "r");
    // Files in /proc report a size of 0, so a fixed buffer is read and then cut to the bytes
    // received. If the file cannot be opened the text becomes empty, which gives no name, and the
    // expected name is then that of the namespace.
    std::string text(4096, '\0');
    text.resize(file ? std::fread(text.data(), 1, text.size(), file) : 0);
    if (file) {
      std::fclose(file);
    }
    return ContainerNameFromCgroup(text);
  }();
  EXPECT_EQ(entry->container, cgroupName.value_or(named.Name()));

  struct Case {
    std::string choice;
    std::vector<uint32_t> owners;
  };
  const uint32_t self = static_cast<uint32_t>(::getpid());
  // The same port is held on both sides, so each choice shows which side it lets through: "all"
  // gives both pids, "host" only the test's, the name and the inode only the child's. An unknown
  // name gives no owners, yet the table must still be Ok.
  for (const Case& test :
       {Case{"all", Sorted({self, child.Pid()})}, Case{"host", {self}},
        Case{named.Name(), {child.Pid()}}, Case{std::to_string(entry->inode), {child.Pid()}},
        Case{"no-such-container", {}}}) {
    LinuxEndpointSource chosen({}, {NamespaceChoice::Parse(test.choice)});
    EXPECT_EQ(ListenerOwners(chosen, port), test.owners) << test.choice;
  }
}

TEST(Namespaces, PortSearchFindsTheHoldersInEveryNamespaceWithTheirContainer) {
  const UniqueFd host = LoopbackListener(0);
  ASSERT_TRUE(host.Valid());
  const uint16_t port = LocalPort(host.Get());
  NamespaceChild child(port);
  REQUIRE_NAMESPACE(child);

  LinuxEndpointSource endpoints;
  LinuxProcessSource processes;
  ProcessRowBuilder rows(processes);
  Inventory inventory(endpoints, processes, rows, LocalHostIdentity{});
  const InventoryView view = inventory.ProcessesUsingPort(port);

  // Other programs on the machine may hold the same port number elsewhere: only ours count.
  const uint32_t self = static_cast<uint32_t>(::getpid());
  std::vector<std::pair<uint32_t, std::string>> found;
  for (const auto& row : view.processes.rows) {
    const uint32_t pid = row.facts.pid;
    if (pid == self || pid == child.Pid()) {
      found.emplace_back(pid, ProcessTexts(row.facts)[process_column::kContainer]);
      EXPECT_TRUE(row.facts.netNamespace.has_value());
    }
  }
  std::sort(found.begin(), found.end());
  // One row for each process: a process listed once per socket or once per table would raise the
  // count.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].first, std::min(self, child.Pid()));
  // Rows were sorted by pid, and either process may have the lower one, so the child's row is
  // picked by its pid and not by position.
  const auto childRow = found[0].first == child.Pid() ? found[0] : found[1];
  const auto hostRow = found[0].first == child.Pid() ? found[1] : found[0];
  EXPECT_EQ(childRow.first, child.Pid());
  EXPECT_NE(childRow.second, "");
  EXPECT_EQ(hostRow.second, "");
}

TEST(Namespaces, LeavingANamespaceAlwaysReturnsTheThreadHome) {
  const UniqueFd hostListener = LoopbackListener(0);
  ASSERT_TRUE(hostListener.Valid());
  // Two of ours, so that the host's counts differ from the child's one listener.
  const UniqueFd secondHostListener = LoopbackListener(0);
  const uint16_t port = LocalPort(hostListener.Get());
  NamespaceChild child(port);
  REQUIRE_NAMESPACE(child);
  const UniqueFd childNamespace(
      ::open(("/proc/" + std::to_string(child.Pid()) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC));
  // Opens without trouble but is no namespace, so setns refuses it. This drives the path on which
  // entering fails.
  const UniqueFd notANamespace(::open("/dev/null", O_RDONLY | O_CLOEXEC));

  // Namespace inodes of the worker thread around the call; equal values mean that it came home.
  struct Outcome {
    uint64_t before = 0;
    uint64_t after = 0;
    SocketsFromNamespace opened;
  };
  // Each call gets a thread of its own, so a thread stuck in the wrong namespace could not spoil
  // the rest of the test. The join lets the outcome be returned safely.
  const auto openOnAThread = [](int namespaceFd) {
    Outcome outcome;
    std::thread([&] {
      outcome.before = ThreadNamespace();
      const UniqueFd home(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
      outcome.opened = OpenSockDiagSocketsIn(namespaceFd, home.Get(), 2);
      outcome.after = ThreadNamespace();
    }).join();
    return outcome;
  };

  Outcome refused = openOnAThread(notANamespace.Get());
  EXPECT_NE(refused.opened.enterError, 0);
  EXPECT_TRUE(refused.opened.sockets.empty());
  // ThreadNamespace gives 0 when it cannot read. Two failed reads would compare equal below and
  // prove nothing, so the first value must be a real one.
  EXPECT_NE(refused.before, 0u);
  EXPECT_EQ(refused.after, refused.before);

  Outcome entered = openOnAThread(childNamespace.Get());
  EXPECT_EQ(entered.after, entered.before);
  EXPECT_TRUE(entered.opened.returned);
  ASSERT_EQ(entered.opened.sockets.size(), 2u);
  // The sockets answer for the child's namespace: its listener, not ours.
  const SocketDump dump =
      DumpSocketsOnNetlink(entered.opened.sockets[0].Get(), SocketProtocol::kTcp, IpFamily::kIpv4);
  ASSERT_EQ(dump.status, SocketDump::Status::kOk);
  ASSERT_EQ(dump.sockets.size(), 1u);
  EXPECT_EQ(PortNumber(dump.sockets[0].localPort), port);
  // So do the counts opened in there, whatever our own namespace holds.
  const SocketCounts counts =
      ReadSocketCounts(entered.opened.sockstat.Get(), entered.opened.sockstat6.Get());
  EXPECT_EQ(counts.Of(SocketProtocol::kTcp), 1u);
  EXPECT_EQ(counts.Of(SocketProtocol::kUdp), 0u);
}

TEST(Namespaces, ANamespaceWhoseProcessEndedOrMovedIsUnreadableNotEmpty) {
  NamespaceChild child(0);
  REQUIRE_NAMESPACE(child);
  // Must be read while the child lives, as its /proc entry goes away with End().
  const uint64_t inode = ReadNetNamespaceInode("/proc", std::to_string(child.Pid())).value_or(0);
  ASSERT_NE(inode, 0u);
  // Stands for a process that has since moved: the pid is alive, but it is the test's own, and its
  // namespace is not the one with this inode. A reader that trusted the pid alone would report the
  // host's sockets as those of the other namespace.
  const ForeignNamespace moved{inode, {static_cast<uint32_t>(::getpid())}};
  const ForeignNamespace ended{inode, {child.Pid()}};
  child.End();

  for (const bool netlink : {true, false}) {
    ForeignTableOptions options;
    options.useNetlink = netlink;
    for (const ForeignNamespace& space : {moved, ended}) {
      const std::vector<NamespaceTables> tables = ReadForeignTables({space}, options);
      ASSERT_EQ(tables.size(), 1u);
      EXPECT_EQ(tables[0].read, NamespaceRead::kUnreadable) << "netlink " << netlink;
      EXPECT_TRUE(tables[0].tcp.sockets.empty()) << "netlink " << netlink;
    }
  }
}

// Names the child as the one process to reach the namespace through. The inode is 0 if its link
// cannot be read.
ForeignNamespace SpaceOf(const NamespaceChild& child) {
  return {ReadNetNamespaceInode("/proc", std::to_string(child.Pid())).value_or(0), {child.Pid()}};
}

// The listings field shows how much work was done. The empty namespace costs 0 listings, since its
// counts already say there is nothing to list, and the listening one costs 1 either way. The
// connected one costs 2 over netlink, listeners and then connections, but 1 from the files, as its
// three sockets are all IPv4 TCP.
TEST(Namespaces, ANamespaceIsListedOnlyAsFarAsItsCountsLeaveRoomForSockets) {
  NamespaceChild empty(0, {}, Holding::kNothing);
  REQUIRE_NAMESPACE(empty);
  NamespaceChild listening(0);
  REQUIRE_NAMESPACE(listening);
  NamespaceChild connected(0, {}, Holding::kConnection);
  REQUIRE_NAMESPACE(connected);

  // Holds the child by reference because NamespaceChild cannot be copied; the children above
  // outlive the cases.
  struct Case {
    const NamespaceChild& child;
    std::size_t tcpSockets;
    // Netlink: the listeners' table, then the connections' only where there are any. The
    // /proc/PID/net files: one per family that holds sockets.
    unsigned netlinkListings;
    unsigned procListings;
  };
  // The connection is three sockets: the listener and both ends.
  const Case cases[] = {{empty, 0, 0, 0}, {listening, 1, 1, 1}, {connected, 3, 2, 1}};
  for (const bool netlink : {true, false}) {
    ForeignTableOptions options;
    options.useNetlink = netlink;
    std::vector<ForeignNamespace> spaces;
    for (const Case& test : cases) {
      spaces.push_back(SpaceOf(test.child));
    }
    const std::vector<NamespaceTables> tables = ReadForeignTables(spaces, options);
    ASSERT_EQ(tables.size(), std::size(cases));
    for (std::size_t i = 0; i < tables.size(); ++i) {
      // Results come back in the order the namespaces were given, and the checks below index cases
      // by the same position.
      EXPECT_EQ(tables[i].inode, spaces[i].inode);
      EXPECT_EQ(tables[i].read, NamespaceRead::kRead) << "netlink " << netlink << " case " << i;
      EXPECT_EQ(tables[i].tcp.sockets.size(), cases[i].tcpSockets)
          << "netlink " << netlink << " case " << i;
      EXPECT_TRUE(tables[i].udp.sockets.empty());
      EXPECT_EQ(tables[i].listings, netlink ? cases[i].netlinkListings : cases[i].procListings)
          << "netlink " << netlink << " case " << i;
    }
  }
}

TEST(Namespaces, NamespacesNotBegunWhenTheTimeIsUpAreMarkedNotReadNotEmpty) {
  NamespaceChild first(0);
  REQUIRE_NAMESPACE(first);
  NamespaceChild second(0);
  REQUIRE_NAMESPACE(second);
  for (const bool netlink : {true, false}) {
    ForeignTableOptions options;
    options.useNetlink = netlink;
    // With no time at all the limit is reached before the first namespace is begun, so both must
    // be marked and the outcome does not depend on the machine's speed.
    options.budget = std::chrono::milliseconds(0);
    const std::vector<NamespaceTables> tables =
        ReadForeignTables({SpaceOf(first), SpaceOf(second)}, options);
    ASSERT_EQ(tables.size(), 2u);
    for (const NamespaceTables& table : tables) {
      EXPECT_EQ(table.read, NamespaceRead::kOutOfTime) << "netlink " << netlink;
      EXPECT_EQ(table.listings, 0u);
      EXPECT_TRUE(table.tcp.sockets.empty());
    }
  }

  // The view marks them as it marks a namespace it may not read.
  NamespaceView::Options options;
  options.tables.budget = std::chrono::milliseconds(0);
  // The process list is taken here, after both children have started; an earlier one would lack
  // them and their entries would be missing below.
  NamespaceView view(options, std::nullopt, ListProcessIds("/proc"));
  EXPECT_TRUE(view.ForeignSockets(SocketProtocol::kTcp).empty());
  const std::vector<ProcessNamespace> namespaces = view.ProcessNamespaces();
  for (const NamespaceChild* child : {&first, &second}) {
    const ProcessNamespace* entry = NamespaceOf(namespaces, child->Pid());
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->unreadable);
  }
  // At least 2 and not exactly 2: other namespaces on the machine are left unread for the same
  // reason.
  EXPECT_GE(CountUnreadNamespaces(namespaces), 2u);
}

TEST(Namespaces, ANamespaceNoSourceMayReadIsMarkedNotReadable) {
  NamespaceChild child(0);
  REQUIRE_NAMESPACE(child);
  // With netlink and the /proc files both switched off there is no way left to read a foreign
  // namespace, whatever rights the test runs with.
  NamespaceView::Options options;
  options.tables.useNetlink = false;
  options.tables.useProcFiles = false;
  NamespaceView view(options, std::nullopt, ListProcessIds("/proc"));
  EXPECT_TRUE(view.ForeignSockets(SocketProtocol::kTcp).empty());

  ProcessTable processes = MakeProcessRowTable();
  // The row carries nothing but a pid, which is what ties it to the namespace entry that fills in
  // its container text.
  processes.rows.emplace_back().facts.pid = static_cast<uint32_t>(child.Pid());
  ApplyProcessNamespaces(processes, view.ProcessNamespaces());
  // Only the end of the text is compared, because what stands before the mark differs from run to
  // run.
  const std::string container = ProcessTexts(processes.rows[0].facts)[process_column::kContainer];
  EXPECT_TRUE(container.ends_with(kUnreadableNamespaceMark)) << container;
}

// Sockets left unasked for the bound on asking, and a namespace only sockets lead to that could
// not be read, make the view partial, though no process lives in either.
TEST(Namespaces, HiddenNamespacesNotReadOrNotAskedMakeTheViewPartial) {
  NamespaceView view({}, std::nullopt, ListProcessIds("/proc"));
  constexpr uint64_t kNoSuchNamespace = 1;
  HeldSocketNamespaces::Found found;
  // No namespace at all: entering it fails.
  found.namespaces.push_back(
      {kNoSuchNamespace, UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC))});
  found.unaskedSockets = 3;
  view.AddHiddenNamespaces(std::move(found));

  EXPECT_TRUE(std::ranges::none_of(view.ForeignSockets(SocketProtocol::kTcp),
                                   [](const SocketRow& socket) { return socket.netns == 1; }));
  const std::vector<ProcessNamespace> namespaces = view.ProcessNamespaces();
  // One for the namespace that could not be entered and one for the unasked sockets taken
  // together: the 3 sockets count once, or the result would be 4.
  EXPECT_EQ(CountUnreadNamespaces(namespaces), 2u);
  // No process lives in such a namespace, so its entry carries kUnknownOwner in place of a pid.
  const ProcessNamespace* unread = NamespaceOf(namespaces, kUnknownOwner);
  ASSERT_NE(unread, nullptr);
  EXPECT_FALSE(unread->host);
}

TEST(ContainerNames, CgroupPathsOfTheCommonEnginesNameTheirContainer) {
  // As long as a full container id. The expected name is its first 12 characters.
  const std::string dockerId(64, 'a');
  struct Case {
    std::string cgroup;
    std::optional<std::string> name;
  };
  // Ids are cut to 12 characters, so 0123456789abcdef gives 0123456789ab, and an escaped \x2d in a
  // machine name becomes a dash. With nested containers the innermost wins: docker inside
  // machine-outer gives the docker id. Later parts such as /system.slice do not hide a name, and a
  // line without one does not stop the search, as the two-line case shows. The libpod-conmon scope
  // must give no name although it starts like a container's.
  const Case cases[] = {
      {"0::/system.slice/docker-" + dockerId + ".scope\n", std::string(12, 'a')},
      {"0::/user.slice/user-1000.slice/user@1000.service/user.slice/libpod-0123456789abcdef.scope/"
       "container\n",
       "0123456789ab"},
      {"0::/machine.slice/libpod-conmon-0123456789abcdef.scope\n", std::nullopt},
      {"0::/machine.slice/machine-web\\x2dfront.scope/payload\n", "web-front"},
      {"0::/lxc.payload.db1/system.slice\n", "db1"},
      {"12:pids:/\n11:cpu:/lxc.payload.db1\n", "db1"},
      {"0::/machine.slice/machine-outer.scope/payload/system.slice/docker-" + dockerId + ".scope\n",
       std::string(12, 'a')},
      {"0::/user.slice/user-1000.slice/session-2.scope\n", std::nullopt},
      {"garbage without colons\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(ContainerNameFromCgroup(test.cgroup), test.name) << test.cgroup;
  }
}

TEST(SocketCounts, OnlyTheInUseCountOfTheNamedProtocolsLineCounts) {
  const std::string sockstat =
      "sockets: used 9\nTCP: inuse 3 orphan 0 tw 7 alloc 4 mem 1\nUDP: inuse 2 mem 0\n"
      "UDPLITE: inuse 5\n";
  const std::string sockstat6 = "TCP6: inuse 1\nUDP6: inuse 0\nUDPLITE6: inuse 4\n";
  struct Case {
    std::string text;
    std::string protocol;
    std::optional<uint64_t> count;
  };
  // The protocol must match the whole label: "UDP" gives 2 and not the 5 of UDPLITE, and "TCP"
  // finds nothing in a text that has only TCP6. A count of 0 is a real answer and differs from no
  // answer, which is what a missing number, a number with letters after it such as 3x, or a line
  // without inuse gives.
  const Case cases[] = {
      {sockstat, "TCP", 3},
      {sockstat, "UDP", 2},
      {sockstat6, "TCP6", 1},
      {sockstat6, "UDP6", 0},
      {sockstat6, "TCP", std::nullopt},
      {"TCP: inuse\n", "TCP", std::nullopt},
      {"TCP: inuse 3x orphan 0\n", "TCP", std::nullopt},
      {"TCP: orphan 3\n", "TCP", std::nullopt},
      {"", "TCP", std::nullopt},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(SockstatInUse(test.text, test.protocol), test.count) << test.text;
  }
}

TEST(ContainerNames, NamespaceLinksParseOnlyAsTheKernelWritesThem) {
  // The number is larger than 2147483647, so a parser using a signed 32-bit type would fail here.
  EXPECT_EQ(ParseNetNamespaceLink("net:[4026531840]"), 4026531840u);
  // In turn: no digits, a letter after the digits, another kind of namespace, a missing closing
  // bracket and an empty text. Each must give no value, not a partly read number such as 12.
  for (const char* bad : {"net:[]", "net:[12x]", "mnt:[4026531840]", "net:[4026531840", ""}) {
    EXPECT_EQ(ParseNetNamespaceLink(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace kalvoran
