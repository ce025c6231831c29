#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/descriptor_closer.h"
#include "platform/linux/held_socket_namespaces.h"
#include "platform/linux/held_socket_probe.h"
#include "platform/linux/net_namespaces.h"
#include "sysutil/unique_fd.h"

namespace kalvoran {
namespace {

using Outcome = HeldSocketProbe::Outcome;

uint64_t InodeOf(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 ? info.st_ino : 0;
}

uint32_t Self() {
  return static_cast<uint32_t>(::getpid());
}

TEST(HeldSocketProbe, AsksOnlyTheSocketItWasShownAndTellsInetFromOtherFamilies) {
  if (!MayProbeHeldSockets()) {
    GTEST_SKIP() << "without the rights to ask a socket for its namespace: test not run";
  }
  const UniqueFd tcp(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const UniqueFd local(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(tcp.Valid() && local.Valid());

  const HeldSocketProbe inet = ProbeHeldSocket(Self(), tcp.Get(), InodeOf(tcp.Get()));
  EXPECT_EQ(inet.outcome, Outcome::kNamespace);
  EXPECT_TRUE(inet.space.Valid());
  EXPECT_EQ(inet.netns, ReadNetNamespaceInode("/proc", "self"));

  struct Case {
    const char* what;
    int fd;
    uint64_t inode;
    Outcome outcome;
  };
  for (const Case& test : {
           Case{"a unix socket", local.Get(), InodeOf(local.Get()), Outcome::kNotInet},
           Case{"another socket than the one listed", tcp.Get(), InodeOf(local.Get()),
                Outcome::kChanged},
           Case{"a closed descriptor", 1000, InodeOf(tcp.Get()), Outcome::kChanged},
       }) {
    const HeldSocketProbe probe = ProbeHeldSocket(Self(), test.fd, test.inode);
    EXPECT_EQ(probe.outcome, test.outcome) << test.what;
    EXPECT_FALSE(probe.space.Valid()) << test.what;
  }
  EXPECT_EQ(ProbeHeldSocket(0x7ffffff0u, tcp.Get(), InodeOf(tcp.Get())).outcome, Outcome::kChanged)
      << "a process that ended";
}

// Kills the calling process at its next stat or ioctl of any kind: a file the probe must not
// touch may belong to a file system its owner serves, where such a call waits on them.
bool ForbidStatAndIoctl() {
  std::vector<sock_filter> program{BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
  for (const long call : {SYS_fstat, SYS_newfstatat, SYS_statx, SYS_stat, SYS_lstat, SYS_ioctl}) {
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(call), 0, 1));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
  }
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

// What the process's owner may put at a socket's descriptor number before the copy is taken:
// the probe refuses each on its link alone, before any call that could reach its file system.
TEST(HeldSocketProbe, RefusesAnyOtherFileWithoutStatOrIoctl) {
  char folder[] = "/tmp/kalvoran-probe-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  const uint64_t inode = InodeOf(socket.Get());
  // A file named as the socket's link reads back with its whole path.
  const std::string lookalike = std::string(folder) + "/socket:[" + std::to_string(inode) + "]";
  const std::string fifo = std::string(folder) + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  const UniqueFd pipeRead(pipeFds[0]);
  const UniqueFd pipeWrite(pipeFds[1]);
  const UniqueFd file(::open(lookalike.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  const UniqueFd fifoEnd(::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(file.Valid() && fifoEnd.Valid());

  const pid_t child = ::fork();
  if (child == 0) {
    if (!ForbidStatAndIoctl()) {
      ::_exit(2);
    }
    int refused = 0;
    for (const int fd : {pipeRead.Get(), file.Get(), fifoEnd.Get()}) {
      refused +=
          ProbeHeldSocket(static_cast<uint32_t>(::getpid()), fd, inode).outcome == Outcome::kChanged
              ? 1
              : 0;
    }
    ::_exit(refused == 3 ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::unlink(lookalike.c_str());
  ::unlink(fifo.c_str());
  ::rmdir(folder);
  ASSERT_FALSE(WIFSIGNALED(status)) << "the probe touched the file: signal " << WTERMSIG(status);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 2) << "the test could not forbid stat and ioctl";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a file that is not the socket was taken for it";
}

// A probe that answers from a table by socket inode, and by holder where a holder is named.
class FakeSockets {
 public:
  struct Answer {
    Outcome outcome;
    uint64_t netns = 0;
  };
  void Set(uint64_t inode, Answer answer, uint32_t pid = 0) { answers_[{inode, pid}] = answer; }
  HeldSocketNamespaces::Probe Probe() {
    return [this](uint32_t pid, int, uint64_t inode) {
      ++asked_;
      auto found = answers_.find({inode, pid});
      if (found == answers_.end()) {
        found = answers_.find({inode, 0});
      }
      HeldSocketProbe probe;
      probe.outcome = found == answers_.end() ? Outcome::kChanged : found->second.outcome;
      if (probe.outcome == Outcome::kNamespace) {
        probe.netns = found->second.netns;
        probe.space = UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
      }
      return probe;
    };
  }
  std::size_t TakeAsked() { return std::exchange(asked_, 0); }

 private:
  std::map<std::pair<uint64_t, uint32_t>, Answer> answers_;
  std::size_t asked_ = 0;
};

constexpr uint64_t kHost = 500;
constexpr uint64_t kHidden = 900;
constexpr uint64_t kOtherHidden = 901;

std::vector<uint64_t> Inodes(const HeldSocketNamespaces::Found& found) {
  std::vector<uint64_t> inodes;
  for (const auto& space : found.namespaces) {
    EXPECT_TRUE(space.space.Valid());
    inodes.push_back(space.inode);
  }
  return inodes;
}

// Each socket is asked once while it is held, whatever it answered, and a listed one not at
// all; a namespace stays found look after look without asking again, and is dropped with its
// last socket.
TEST(HeldSocketNamespaces, AsksEachUnlistedSocketOnceWhileItIsHeld) {
  FakeSockets sockets;
  sockets.Set(10, {Outcome::kNotInet});
  sockets.Set(11, {Outcome::kNamespace, kHost});
  sockets.Set(12, {Outcome::kNamespace, kHidden});
  sockets.Set(13, {Outcome::kNamespace, kOtherHidden});
  sockets.Set(14, {Outcome::kChanged}, 1);  // the first holder's descriptor changed since
  sockets.Set(14, {Outcome::kNamespace, kHidden}, 2);
  HeldSocketNamespaces namespaces({.probe = sockets.Probe()});
  // 13 is listed in a namespace a process lives in.
  const auto listed = [](uint64_t inode) {
    return inode == 13 ? std::optional<uint64_t>(kOtherHidden) : std::nullopt;
  };
  std::set<uint64_t> knownSpaces{kHost, kOtherHidden};
  const auto known = [&](uint64_t netns) { return knownSpaces.contains(netns); };
  const std::vector<HeldDescriptor> all{{10, 1, 3}, {11, 1, 4}, {12, 1, 5},
                                        {13, 1, 6}, {14, 1, 7}, {14, 2, 3}};

  HeldSocketNamespaces::Found found = namespaces.Look(all, listed, known);
  EXPECT_EQ(sockets.TakeAsked(), 5u);
  EXPECT_EQ(Inodes(found), std::vector<uint64_t>{kHidden});
  EXPECT_EQ(found.unaskedSockets, 0u);

  found = namespaces.Look(all, listed, known);
  EXPECT_EQ(sockets.TakeAsked(), 0u);
  EXPECT_EQ(Inodes(found), std::vector<uint64_t>{kHidden});
  EXPECT_EQ(namespaces.ProbesMade(), 5u);

  // A namespace found otherwise for a while (a process entered it), then through sockets only
  // (it left): one of its sockets is asked for a way in, the listed one too.
  knownSpaces = {kHost, kHidden};
  EXPECT_EQ(Inodes(namespaces.Look(all, listed, known)), std::vector<uint64_t>{kOtherHidden});
  EXPECT_EQ(sockets.TakeAsked(), 1u);
  knownSpaces = {kHost};
  EXPECT_EQ(Inodes(namespaces.Look(all, listed, known)),
            (std::vector<uint64_t>{kHidden, kOtherHidden}));
  EXPECT_EQ(sockets.TakeAsked(), 1u);

  // Its sockets closed: the namespace goes, and a socket held again under the same number is
  // a new one, asked again.
  const std::vector<HeldDescriptor> fewer{{10, 1, 3}, {11, 1, 4}, {13, 1, 6}};
  EXPECT_EQ(Inodes(namespaces.Look(fewer, listed, known)), std::vector<uint64_t>{kOtherHidden});
  EXPECT_EQ(sockets.TakeAsked(), 0u);
  EXPECT_EQ(Inodes(namespaces.Look(all, listed, known)),
            (std::vector<uint64_t>{kHidden, kOtherHidden}));
  EXPECT_EQ(sockets.TakeAsked(), 3u);  // 12, and 14 through both its holders
}

// What is left unasked or unopened for the bounds is counted, and asked in later looks; a
// socket that refuses is not asked again, and stays counted while it is held.
TEST(HeldSocketNamespaces, BoundsAreCountedAndCaughtUpInLaterLooks) {
  FakeSockets sockets;
  sockets.Set(10, {Outcome::kNotInet});
  sockets.Set(11, {Outcome::kNamespace, kHidden});
  sockets.Set(12, {Outcome::kNamespace, kOtherHidden});
  sockets.Set(13, {Outcome::kRefused});
  HeldSocketNamespaces namespaces(
      {.maxProbesPerLook = 2, .maxNamespaces = 1, .probe = sockets.Probe()});
  const auto unlisted = [](uint64_t) { return std::optional<uint64_t>(); };
  const auto none = [](uint64_t) { return false; };
  const std::vector<HeldDescriptor> held{{10, 1, 3}, {11, 1, 4}, {12, 1, 5}, {13, 1, 6}};

  HeldSocketNamespaces::Found found = namespaces.Look(held, unlisted, none);
  EXPECT_EQ(sockets.TakeAsked(), 2u);
  EXPECT_EQ(found.unaskedSockets, 2u);
  EXPECT_EQ(Inodes(found), std::vector<uint64_t>{kHidden});

  found = namespaces.Look(held, unlisted, none);
  EXPECT_EQ(sockets.TakeAsked(), 2u);
  EXPECT_EQ(found.unaskedSockets, 1u);  // the refusing one
  EXPECT_EQ(found.unopenedNamespaces, 1u);
  EXPECT_EQ(Inodes(found), std::vector<uint64_t>{kHidden});

  found = namespaces.Look(held, unlisted, none);
  EXPECT_EQ(sockets.TakeAsked(), 0u);
  EXPECT_EQ(found.unaskedSockets, 1u);
}

// Closing a copy can wait as long as the socket's owner likes (here a linger of two seconds on
// data the peer never takes): the look that took the copy goes on at once, and asks nothing more
// while that close waits.
TEST(DescriptorCloser, AWaitingCloseHoldsUpNoLookAndStopsTheAsking) {
  const UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int small = 4096;
  ::setsockopt(listener.Get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  ASSERT_EQ(::listen(listener.Get(), 1), 0);
  UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ::setsockopt(client.Get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  ASSERT_EQ(::connect(client.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Nobody accepts or reads: fill the peer's window and our own buffer.
  ::fcntl(client.Get(), F_SETFL, O_NONBLOCK);
  const std::vector<char> block(4096, 'x');
  while (::send(client.Get(), block.data(), block.size(), MSG_NOSIGNAL) > 0) {
  }
  const linger wait{1, 2};
  ASSERT_EQ(::setsockopt(client.Get(), SOL_SOCKET, SO_LINGER, &wait, sizeof wait), 0);

  const auto start = std::chrono::steady_clock::now();
  DescriptorCloser::Shared().Close(std::move(client));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

  const auto waitFor = [](bool stuck) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (DescriptorCloser::Shared().Stuck() != stuck &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return DescriptorCloser::Shared().Stuck() == stuck;
  };
  ASSERT_TRUE(waitFor(true));
  const UniqueFd other(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  EXPECT_EQ(ProbeHeldSocket(Self(), other.Get(), InodeOf(other.Get())).outcome, Outcome::kBusy);
  EXPECT_TRUE(waitFor(false));
}

}  // namespace
}  // namespace kalvoran
