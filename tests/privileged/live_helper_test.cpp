/*
 * Runs the real helper program and compares what the user nobody sees alone with what it sees
 * through a helper running as root. ProbeAsNobody joins the two with a socket pair: the helper has
 * its end as descriptors 0 and 1, the probe has the other as 3 and prints its report to a pipe.
 * After each spawn the test closes its own copies, since the ends of input and report are noticed
 * only when no copy is left. The tests with the probe need root and skip otherwise; the last two
 * start the helper directly, as the current user.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/helper_process.h"
#include "platform/linux/linux_endpoint_source.h"
#include "platform/linux/linux_process_source.h"
#include "privileged/message_frames.h"
#include "seams/connection_closer.h"
#include "support/child_process.h"
#include "sysutil/unique_fd.h"

// POSIX leaves this declaration to the program; Spawn passes it on so that children inherit the
// environment, including PATH.
extern char** environ;

namespace kalvoran {
namespace {

// Starts argv with each given descriptor of ours as the child's descriptor of that number.
pid_t Spawn(std::vector<std::string> argv, const std::vector<std::pair<int, int>>& fds) {
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  // The duplicate made in the child lacks the close-on-exec flag, so it survives the exec while
  // the flagged originals close. With {5, 1}, the child writes to our descriptor 5 as its standard
  // output.
  for (const auto& [ours, theirs] : fds) {
    ::posix_spawn_file_actions_adddup2(&actions, ours, theirs);
  }
  // These pointers refer to the strings in argv, which is taken by value and lives until the spawn
  // has returned. The list must end with a null pointer.
  std::vector<char*> args;
  for (std::string& arg : argv) {
    args.push_back(arg.data());
  }
  args.push_back(nullptr);
  pid_t pid = -1;
  // Failure comes back as the return value, not as -1 with errno. The name is looked up in PATH,
  // which lets callers say just "setpriv".
  if (::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    pid = -1;
  }
  ::posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Reads until the end of the stream or an error. A pipe ends only once all its write ends are
// closed, so a caller must first close its own or this waits forever.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// Waits for the child and gives -1 if it was killed by a signal, which no real exit code (0 to
// 255) can be mistaken for.
int ExitCode(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

// Both ends close on exec, so a child holds only those that Spawn duplicates for it. A stray write
// end in another child would keep ReadAll waiting.
struct Pipe {
  Pipe() {
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    read.Reset(ends[0]);
    write.Reset(ends[1]);
  }
  UniqueFd read;
  UniqueFd write;
};

// For a socket this is the number the kernel also shows in its socket tables, so it identifies the
// very socket in the probe's report.
uint64_t InodeOf(int fd) {
  struct stat status {};
  EXPECT_EQ(::fstat(fd, &status), 0);
  return status.st_ino;
}

// A listening socket of this process (root's) on a free loopback port.
class RootListener {
 public:
  // The port stays 0 in the zeroed address, so the kernel picks a free one at bind, and
  // getsockname then reads it back.
  RootListener() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(socket_.Get(), reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::listen(socket_.Get(), 1), 0);
    EXPECT_EQ(::getsockname(socket_.Get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
  }
  uint16_t Port() const { return port_; }
  uint64_t Inode() const { return InodeOf(socket_.Get()); }

  // A connection of this process to the listener: its client end and the accepted end.
  std::pair<UniqueFd, UniqueFd> Connect() const {
    UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_);
    // On loopback the kernel completes the connection from the listen queue, so this returns
    // before accept4 is called and one thread can make both ends.
    EXPECT_EQ(::connect(client.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    UniqueFd accepted(::accept4(socket_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    EXPECT_TRUE(accepted.Valid());
    return {std::move(client), std::move(accepted)};
  }

 private:
  UniqueFd socket_;
  uint16_t port_ = 0;
};

// setpriv changes user and groups and then executes the command in the same process, so the id
// from Spawn is the command's own and so is the exit code. The "--" keeps the command's arguments
// from being read as options of setpriv.
std::vector<std::string> AsNobody(std::vector<std::string> argv) {
  argv.insert(argv.begin(),
              {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"});
  return argv;
}

// What the probe prints, run as nobody with its own rights alone or through the real helper run
// as root (this test's user). Both must end normally: the helper when the probe's end closes.
std::string ProbeAsNobody(bool throughHelper, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {KALVORAN_TEST_PROBE, throughHelper ? "helper" : "own"});
  Pipe report;
  if (!throughHelper) {
    const pid_t own = Spawn(AsNobody(arguments), {{report.write.Get(), 1}});
    report.write.Reset();
    const std::string said = ReadAll(report.read.Get());
    EXPECT_EQ(ExitCode(own), 0);
    return said;
  }
  int ends[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  UniqueFd helperEnd(ends[0]);
  UniqueFd windowEnd(ends[1]);
  const pid_t helper = Spawn({KALVORAN_TEST_HELPER}, {{helperEnd.Get(), 0}, {helperEnd.Get(), 1}});
  EXPECT_GT(helper, 0);
  // With our copy closed, the helper alone holds this end, so the probe can notice if the helper
  // goes away.
  helperEnd.Reset();
  const pid_t window = Spawn(AsNobody(arguments), {{windowEnd.Get(), 3}, {report.write.Get(), 1}});
  // A copy left open here would keep the helper's input open after the probe ends, and the wait
  // for the helper below would never return.
  windowEnd.Reset();
  report.write.Reset();
  // Read before waiting, so that a probe with much to say cannot block on a full pipe while we
  // wait for it to exit.
  const std::string said = ReadAll(report.read.Get());
  EXPECT_EQ(ExitCode(window), 0);
  // The window's end closed with it, and the helper went too.
  EXPECT_EQ(ExitCode(helper), 0);
  return said;
}

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper function it
// would leave only that one and the test would go on.
#define SKIP_UNLESS_ROOT()                                                             \
  do {                                                                                 \
    if (::geteuid() != 0) {                                                            \
      GTEST_SKIP() << "needs root to run the helper as root and the window as nobody"; \
    }                                                                                  \
  } while (false)

TEST(LiveHelperTest, AnUnprivilegedWindowSeesOtherUsersSocketsAndOwnersThroughTheHelper) {
  SKIP_UNLESS_ROOT();
  const RootListener listener;
  const std::string port = std::to_string(listener.Port());
  const std::string inode = std::to_string(listener.Inode());

  // Alone, nobody sees the socket but not whose it is.
  EXPECT_EQ(ProbeAsNobody(false, {"listener", port}),
            "owner=4294967295 user=? inode=" + inode + "\n");
  // The inode is the same in both views, so it is one socket; only the helper adds the owner,
  // which is this test process.
  EXPECT_EQ(ProbeAsNobody(true, {"listener", port}),
            "owner=" + std::to_string(::getpid()) + " user=root inode=" + inode + "\n");
}

TEST(LiveHelperTest, AnUnprivilegedWindowSeesTheContainersRootSeesThroughTheHelper) {
  SKIP_UNLESS_ROOT();
  // unshare executes sleep in its own process, so Pid() stays valid, and seeing sleep's path means
  // that the new namespace is already in place.
  testing::ChildProcess contained({"unshare", "--net", "sleep", "1000"});
  if (!contained.WaitUntilRunning("/usr/bin/sleep")) {
    GTEST_SKIP() << "this machine does not let the test make a network namespace";
  }
  // The same process, seen in-process as root.
  LinuxEndpointSource endpoints;
  const auto fetch = endpoints.Begin(OwnerScope::AllProcesses());
  // Both tables are fetched before the namespaces, in the same order as the probe does it, so that
  // the two views are comparable.
  fetch->FetchTcpTable();
  fetch->FetchUdpTable();
  std::string expected;
  for (const ProcessNamespace& entry : fetch->FetchProcessNamespaces()) {
    if (entry.pid == contained.Pid()) {
      ASSERT_FALSE(entry.host);
      expected = "netns=" + std::to_string(entry.inode) + " host=0 container=" + entry.container +
                 " unreadable=" + (entry.unreadable ? "1" : "0") + "\n";
    }
  }
  // Without this, a process missing from the list would leave the expected text empty, and an
  // empty report through the helper would pass.
  ASSERT_NE(expected, "");
  const std::string pid = std::to_string(contained.Pid());
  // Alone, nobody may not look at root's namespaces.
  EXPECT_EQ(ProbeAsNobody(false, {"namespace", pid}), "");
  EXPECT_EQ(ProbeAsNobody(true, {"namespace", pid}), expected);
}

uint16_t LocalPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  return ntohs(address.sin_port);
}

// Whether `from` still carries a byte to `to`; never waits for one that does not come.
bool StillCarries(int from, int to) {
  char byte = 'x';
  // MSG_NOSIGNAL turns a send on a broken connection into an error instead of a SIGPIPE that would
  // end the test.
  if (::send(from, &byte, 1, MSG_NOSIGNAL) != 1) {
    return false;
  }
  pollfd ready{to, POLLIN, 0};
  // A successful send does not prove arrival, so the other end is polled for at most 10 seconds. A
  // broken connection can also wake the poll, but then recv yields no byte.
  return ::poll(&ready, 1, 10'000) == 1 && ::recv(to, &byte, 1, 0) == 1;
}

TEST(LiveHelperTest, AnUnprivilegedWindowClosesOneConnectionThroughTheHelper) {
  SKIP_UNLESS_ROOT();
  const RootListener listener;
  auto [closing, closingAccepted] = listener.Connect();
  // Both accepted ends share the listener's port and differ only in the client's port, so closing
  // by port pair must hit one and spare the other.
  auto [staying, stayingAccepted] = listener.Connect();
  // Five bytes the accepted end has received, which its row must count (with the one byte that
  // shows the connection still open below).
  ASSERT_EQ(::send(closing.Get(), "hello", 5, MSG_NOSIGNAL), 5);
  char buffer[5];
  // MSG_WAITALL because the five bytes may arrive in pieces.
  ASSERT_EQ(::recv(closingAccepted.Get(), buffer, sizeof buffer, MSG_WAITALL), 5);
  // Seen from the accepted end, the listener's port is the local one and the client's the remote
  // one.
  const std::vector<std::string> accepted = {"close", std::to_string(listener.Port()),
                                             std::to_string(LocalPort(closing.Get()))};

  // Alone, nobody may not close root's connection.
  const std::string own = ProbeAsNobody(false, accepted);
  EXPECT_NE(own.find("permitted=0"), std::string::npos) << own;
  EXPECT_NE(own.find("close=" + CloseFailureText(CloseFailure::kNoPermission)), std::string::npos)
      << own;
  // Shows that the refused close left the connection alone, and brings the bytes received to 5 + 1
  // = 6, the count expected below.
  ASSERT_TRUE(StillCarries(closing.Get(), closingAccepted.Get()));

  const std::string helped = ProbeAsNobody(true, accepted);
  if (helped.find("supported=0") != std::string::npos) {
    GTEST_SKIP() << "this kernel cannot close connections: " << helped;
  }
  EXPECT_EQ(helped, "received=6\npermitted=1 supported=1\nclose=closed\n");
  char byte = 0;
  // MSG_DONTWAIT keeps a connection that is still open from blocking the test: it would give
  // EAGAIN, while a socket destroyed by the kernel reports ECONNABORTED.
  EXPECT_EQ(::recv(closingAccepted.Get(), &byte, 1, MSG_DONTWAIT), -1);
  EXPECT_EQ(errno, ECONNABORTED);
  EXPECT_TRUE(StillCarries(staying.Get(), stayingAccepted.Get()));
  EXPECT_TRUE(StillCarries(stayingAccepted.Get(), staying.Get()));
}

TEST(LiveHelperTest, KillsTheProcessTheWindowSawAndNotOneThatTookItsId) {
  testing::ChildProcess sleeper({"sleep", "1000"});
  ASSERT_TRUE(sleeper.WaitUntilRunning("/usr/bin/sleep"));
  LinuxProcessOptions options;
  options.dpkg.cacheDir.clear();
  LinuxProcessSource processes(options);
  const uint64_t startTime = processes.ProbeProcess(sleeper.Pid()).identity.startTime;
  ASSERT_NE(startTime, 0u);

  const auto helper = StartHelperProcess({KALVORAN_TEST_HELPER});
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(helper->Kill(0, 0), KillOutcome::kFailed);
  // One more than the real start time stands for another process under the same id. The refusals
  // run first, and the probe after them shows the sleeper still alive.
  EXPECT_EQ(helper->Kill(sleeper.Pid(), startTime + 1), KillOutcome::kFailed);
  EXPECT_EQ(processes.ProbeProcess(sleeper.Pid()).presence, ProcessPresence::kReadable);
  EXPECT_EQ(helper->Kill(sleeper.Pid(), startTime), KillOutcome::kEnded);
  int status = 0;
  // The sleeper is a child of this test, so its status is kept until collected here, and it tells
  // death by a signal from a normal exit.
  ASSERT_EQ(::waitpid(static_cast<pid_t>(sleeper.Pid()), &status, 0),
            static_cast<pid_t>(sleeper.Pid()));
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_FALSE(helper->Ended());
}

TEST(LiveHelperTest, EndsWithOneLineOnMalformedInputAndQuietlyWhenInputCloses) {
  const struct {
    const char* what;
    // Lengths are given because the bytes contain zeros, at which a plain literal would stop. Four
    // bytes of length, highest first, precede the message: "cut short" announces 16 bytes and
    // brings one, "not a request" announces one and brings it.
    std::string bytes;
    int exitCode;
    bool says;
  } cases[] = {
      {"input closed", "", 0, false},
      {"oversized length", std::string("\xff\xff\xff\xff", 4), 1, true},
      {"cut short", std::string("\0\0\0\x10{", 5), 1, true},
      {"not a request", std::string("\0\0\0\1\x01", 5), 1, true},
  };
  for (const auto& c : cases) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    UniqueFd helperEnd(ends[0]);
    UniqueFd windowEnd(ends[1]);
    Pipe errors;
    const pid_t helper =
        Spawn({KALVORAN_TEST_HELPER},
              {{helperEnd.Get(), 0}, {helperEnd.Get(), 1}, {errors.write.Get(), 2}});
    ASSERT_GT(helper, 0);
    helperEnd.Reset();
    errors.write.Reset();
    ASSERT_EQ(::write(windowEnd.Get(), c.bytes.data(), c.bytes.size()),
              static_cast<ssize_t>(c.bytes.size()));
    // Bytes already written can still be read after this. It is the close that shows the helper in
    // the "cut short" case that the other 15 bytes will not come.
    windowEnd.Reset();
    const std::string said = ReadAll(errors.read.Get());
    EXPECT_EQ(ExitCode(helper), c.exitCode) << c.what;
    if (c.says) {
      EXPECT_EQ(said.find('\n'), said.size() - 1) << c.what << ": " << said;
      // A backward search from position 0 can match only at the start, so an empty message fails
      // here.
      EXPECT_EQ(said.rfind("kalvoran-helper: ", 0), 0u) << c.what << ": " << said;
    } else {
      EXPECT_EQ(said, "") << c.what;
    }
  }
}

}  // namespace
}  // namespace kalvoran
