#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/linux/helper_process.h"
#include "platform/linux/linux_process_source.h"
#include "privileged/message_frames.h"
#include "support/child_process.h"
#include "sysutil/unique_fd.h"

extern char** environ;

namespace kalvoran {
namespace {

// Starts argv with each given descriptor of ours as the child's descriptor of that number.
pid_t Spawn(std::vector<std::string> argv, const std::vector<std::pair<int, int>>& fds) {
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  for (const auto& [ours, theirs] : fds) {
    ::posix_spawn_file_actions_adddup2(&actions, ours, theirs);
  }
  std::vector<char*> args;
  for (std::string& arg : argv) {
    args.push_back(arg.data());
  }
  args.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    pid = -1;
  }
  ::posix_spawn_file_actions_destroy(&actions);
  return pid;
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

int ExitCode(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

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

// A listening socket of this process (root's) on a free loopback port.
class RootListener {
 public:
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

 private:
  UniqueFd socket_;
  uint16_t port_ = 0;
};

std::vector<std::string> AsNobody(std::vector<std::string> argv) {
  argv.insert(argv.begin(),
              {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"});
  return argv;
}

TEST(LiveHelperTest, AnUnprivilegedWindowSeesOtherUsersSocketsAndOwnersThroughTheHelper) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to run the helper as root and the window as nobody";
  }
  const RootListener listener;
  const std::string port = std::to_string(listener.Port());
  const std::string expected = "owner=" + std::to_string(::getpid()) + " user=root\n";

  // Alone, nobody sees the socket but not whose it is.
  Pipe alone;
  const pid_t own = Spawn(AsNobody({KALVORAN_TEST_PROBE, port, "own"}), {{alone.write.Get(), 1}});
  alone.write.Reset();
  EXPECT_EQ(ReadAll(alone.read.Get()), "owner=4294967295 user=?\n");
  EXPECT_EQ(ExitCode(own), 0);

  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  UniqueFd helperEnd(ends[0]);
  UniqueFd windowEnd(ends[1]);
  const pid_t helper = Spawn({KALVORAN_TEST_HELPER}, {{helperEnd.Get(), 0}, {helperEnd.Get(), 1}});
  ASSERT_GT(helper, 0);
  helperEnd.Reset();
  Pipe report;
  const pid_t window = Spawn(AsNobody({KALVORAN_TEST_PROBE, port, "helper"}),
                             {{windowEnd.Get(), 3}, {report.write.Get(), 1}});
  windowEnd.Reset();
  report.write.Reset();
  EXPECT_EQ(ReadAll(report.read.Get()), expected);
  EXPECT_EQ(ExitCode(window), 0);
  // The window's end closed with it, and the helper went too.
  EXPECT_EQ(ExitCode(helper), 0);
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
  EXPECT_EQ(helper->Kill(0, 0), false);
  EXPECT_EQ(helper->Kill(sleeper.Pid(), startTime + 1), false);
  EXPECT_EQ(processes.ProbeProcess(sleeper.Pid()).presence, ProcessPresence::kReadable);
  EXPECT_EQ(helper->Kill(sleeper.Pid(), startTime), true);
  int status = 0;
  ASSERT_EQ(::waitpid(static_cast<pid_t>(sleeper.Pid()), &status, 0),
            static_cast<pid_t>(sleeper.Pid()));
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_FALSE(helper->Ended());
}

TEST(LiveHelperTest, EndsWithOneLineOnMalformedInputAndQuietlyWhenInputCloses) {
  const struct {
    const char* what;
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
    windowEnd.Reset();
    const std::string said = ReadAll(errors.read.Get());
    EXPECT_EQ(ExitCode(helper), c.exitCode) << c.what;
    if (c.says) {
      EXPECT_EQ(said.find('\n'), said.size() - 1) << c.what << ": " << said;
      EXPECT_EQ(said.rfind("kalvoran-helper: ", 0), 0u) << c.what << ": " << said;
    } else {
      EXPECT_EQ(said, "") << c.what;
    }
  }
}

}  // namespace
}  // namespace kalvoran
