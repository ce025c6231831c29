#include <fcntl.h>
#include <linux/sched.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "platform/linux/sock_diag.h"
#include "platform/linux/socket_owner_tracker.h"
#include "support/temp_dir.h"
#include "sysutil/unique_fd.h"

namespace kalvoran {
namespace {

uint64_t InodeOf(int fd) {
  struct stat entry {};
  return ::fstat(fd, &entry) == 0 ? entry.st_ino : 0;
}

UniqueFd LoopbackListener() {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(fd.Get(), 1), 0);
  return fd;
}

// A forked child that keeps the descriptors it is sent, lets them all go, or ends, one command
// at a time, answering each. It starts with every descriptor of ours, or with none.
// Sends one byte over a Unix socket, with a descriptor beside it when fd is one.
bool SendWithDescriptor(int channel, char byte, int fd) {
  char space[CMSG_SPACE(sizeof(int))]{};
  iovec data{&byte, 1};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  if (fd >= 0) {
    message.msg_control = space;
    message.msg_controllen = sizeof space;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
  }
  return ::sendmsg(channel, &message, 0) == 1;
}

class Keeper {
 public:
  explicit Keeper(bool inherit) {
    int pair[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(pair[0]);
      if (!inherit) {
        ::close_range(3, static_cast<unsigned>(pair[1]) - 1, 0);
        ::close_range(static_cast<unsigned>(pair[1]) + 1, ~0u, 0);
      }
      (void)!::write(pair[1], "a", 1);
      Serve(pair[1]);
    }
    ::close(pair[1]);
    control_.Reset(pair[0]);
    // The child is ready, its descriptors settled, only once it says so.
    char ready = 0;
    EXPECT_EQ(::read(control_.Get(), &ready, 1), 1);
  }
  Keeper(const Keeper&) = delete;
  Keeper& operator=(const Keeper&) = delete;
  ~Keeper() {
    Send('x', -1);
    ::waitpid(pid_, nullptr, 0);
  }

  void Keep(int fd) { Send('k', fd); }
  void LetGo() { Send('c', -1); }

 private:
  [[noreturn]] static void Serve(int control) {
    std::vector<int> kept;
    for (;;) {
      char command = 0;
      char space[CMSG_SPACE(sizeof(int))]{};
      iovec data{&command, 1};
      msghdr message{};
      message.msg_iov = &data;
      message.msg_iovlen = 1;
      message.msg_control = space;
      message.msg_controllen = sizeof space;
      if (::recvmsg(control, &message, 0) <= 0 || command == 'x') {
        ::_exit(0);
      }
      if (const cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr) {
        int fd = -1;
        std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
        kept.push_back(fd);
      }
      if (command == 'c') {
        for (const int fd : kept) {
          ::close(fd);
        }
        kept.clear();
      }
      (void)!::write(control, "a", 1);
    }
  }

  void Send(char command, int fd) {
    ASSERT_TRUE(SendWithDescriptor(control_.Get(), command, fd));
    char answer = 0;
    if (command != 'x') {
      ASSERT_EQ(::read(control_.Get(), &answer, 1), 1);
    }
  }

  pid_t pid_ = -1;
  UniqueFd control_;
};

using Holders = std::map<uint64_t, std::set<uint32_t>>;

Holders HoldersOf(const SocketHolders& holders, const std::vector<uint64_t>& inodes) {
  Holders result;
  for (const uint64_t inode : inodes) {
    const auto [first, last] = holders.Holders(inode);
    for (auto holder = first; holder != last; ++holder) {
      result[inode].insert(holder->second);
    }
  }
  return result;
}

// Our own loopback sockets churn between refreshes: opened, closed, inherited by new processes,
// handed to them and let go again, with the children ending. At every step the tracked owners
// of those sockets, as the kernel lists them, equal a full scan of the real /proc.
TEST(LiveSocketOwners, TrackedOwnersEqualFullScanUnderChurn) {
  SocketOwnerTracker tracker({.procRoot = "/proc",
                              .signal = SocketOwnerTracker::SignalOfRunningKernel(),
                              .revalidationTicks = 100000,
                              .revalidationPeriod = {}});
  std::mt19937 random(99);
  std::vector<UniqueFd> own;
  std::vector<std::unique_ptr<Keeper>> keepers;
  std::set<uint64_t> created;
  tracker.Refresh();
  for (int step = 0; step < 150; ++step) {
    switch (random() % 6) {
      case 0:
      case 1:
        own.push_back(LoopbackListener());
        created.insert(InodeOf(own.back().Get()));
        break;
      case 2:
        if (!own.empty()) {
          own.erase(own.begin() + static_cast<std::ptrdiff_t>(random() % own.size()));
        }
        break;
      case 3:  // a new process, which may inherit every socket; then we may let one go
        keepers.push_back(std::make_unique<Keeper>(random() % 2 == 0));
        if (!own.empty() && random() % 2 == 0) {
          own.erase(own.begin() + static_cast<std::ptrdiff_t>(random() % own.size()));
        }
        break;
      case 4:
        if (!keepers.empty() && !own.empty()) {
          const std::size_t which = random() % own.size();
          keepers[random() % keepers.size()]->Keep(own[which].Get());
          if (random() % 2 == 0) {
            own.erase(own.begin() + static_cast<std::ptrdiff_t>(which));
          }
        }
        break;
      default:
        if (!keepers.empty()) {
          const std::size_t which = random() % keepers.size();
          if (random() % 2 == 0) {
            keepers[which]->LetGo();
          } else {
            keepers.erase(keepers.begin() + static_cast<std::ptrdiff_t>(which));
          }
        }
        break;
    }
    std::vector<uint64_t> listed;
    for (const SocketRow& socket :
         DumpSocketsByNetlink(SocketProtocol::kTcp, IpFamily::kIpv4).sockets) {
      if (created.contains(socket.inode)) {
        listed.push_back(socket.inode);
      }
    }
    tracker.Refresh();
    tracker.Claim(listed);
    ASSERT_EQ(HoldersOf(tracker.Holders(), listed),
              HoldersOf(ScanSocketHolders("/proc", std::nullopt), listed))
        << "step " << step;
  }
}

// Starts a process under the given pid of our own pid namespace, with a copy of our descriptors,
// that waits to be killed.
pid_t StartAtPid(pid_t pid) {
  clone_args args{};
  args.exit_signal = SIGCHLD;
  args.set_tid = reinterpret_cast<uint64_t>(&pid);
  args.set_tid_size = 1;
  const long started = ::syscall(SYS_clone3, &args, sizeof args);
  if (started == 0) {
    for (;;) {
      ::pause();
    }
  }
  return static_cast<pid_t>(started);
}

void EndChild(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// How a scene played in namespaces of its own (below) ended.
enum SceneOutcome : int {
  kHoldersAsFullScan = 0,
  kNoNamespaces = 77,
  kSceneFailed = 78,
  kHoldersDiffer = 79,
  kUnchangedOwnTableReadAgain = 80,
  kOwnSocketMissed = 81,
  kClosedOwnSocketKept = 82,
};

// Inside a fresh pid namespace, its /proc mounted at procRoot: pid 50 holds a socket, ends while
// the socket stays open (in flight to nobody), and a new process with as many descriptors takes
// pid 50 again. The old process's socket must not be lent to the new one.
int PlayPidReuse(const std::string& procRoot, SocketOwnerTracker::ChangeSignal signal) {
  int pair[2];
  UniqueFd listener = LoopbackListener();
  if (!listener.Valid() || ::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair) != 0) {
    return kSceneFailed;
  }
  const uint64_t inode = InodeOf(listener.Get());
  const pid_t first = StartAtPid(50);
  if (first != 50) {
    return kSceneFailed;
  }
  // The socket sits in a message nobody reads: open, listed, and held by no process but 50.
  if (!SendWithDescriptor(pair[0], 0, listener.Get())) {
    return kSceneFailed;
  }
  const int slot = listener.Get();
  listener = UniqueFd();

  SocketOwnerTracker tracker({.procRoot = procRoot,
                              .signal = signal,
                              .revalidationTicks = 1000,
                              .revalidationPeriod = {}});
  const std::vector<uint64_t> listed = {inode};
  // Each refresh also reads one table in turn: two refreshes here leave that turn to pid 1 in
  // the one after the reuse.
  for (int tick = 0; tick < 2; ++tick) {
    tracker.Refresh();
    tracker.Claim(listed);
  }
  if (HoldersOf(tracker.Holders(), listed) != Holders{{inode, {50}}}) {
    return kSceneFailed;
  }
  EndChild(first);
  // As many descriptors as the first process had, the socket's number taken by a file.
  UniqueFd file(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (file.Valid() && file.Get() != slot) {
    file = UniqueFd(::dup3(file.Get(), slot, O_CLOEXEC));
  }
  const pid_t second = StartAtPid(50);
  if (file.Get() != slot || second != 50) {
    return kSceneFailed;
  }
  tracker.Refresh();
  tracker.Claim(listed);
  const bool same = HoldersOf(tracker.Holders(), listed) ==
                    HoldersOf(ScanSocketHolders(procRoot, std::nullopt), listed);
  EndChild(second);
  return same ? kHoldersAsFullScan : kHoldersDiffer;
}

SocketOwnerTracker::ChangeSignal SignalWithCounts() {
  const SocketOwnerTracker::ChangeSignal signal = SocketOwnerTracker::SignalOfRunningKernel();
  return signal == SocketOwnerTracker::ChangeSignal::kNone
             ? SocketOwnerTracker::ChangeSignal::kEntryCount
             : signal;
}

// Plays a scene as pid 1 of a fresh pid namespace, with that namespace's /proc mounted at
// procRoot, and gives back how it ended. Namespaces are entered by a child of ours, which is
// single-threaded as unsharing asks; everything in the namespace ends with the scene.
int PlayInFreshPidNamespace(const std::function<int(const std::string& procRoot)>& scene) {
  const kalvoran::testing::TempDir procRoot;
  const pid_t outer = ::fork();
  if (outer < 0) {
    return kSceneFailed;
  }
  if (outer == 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWPID) != 0) {
      ::_exit(kNoNamespaces);
    }
    const pid_t init = ::fork();
    if (init == 0) {
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount("proc", procRoot.Str().c_str(), "proc", 0, nullptr) != 0) {
        ::_exit(kNoNamespaces);
      }
      ::_exit(scene(procRoot.Str()));
    }
    int status = 0;
    ::waitpid(init, &status, 0);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : kSceneFailed);
  }
  int status = 0;
  if (::waitpid(outer, &status, 0) != outer || !WIFEXITED(status)) {
    return kSceneFailed;
  }
  return WEXITSTATUS(status);
}

TEST(LiveSocketOwners, APidReusedByANewProcessIsNotTakenForTheOldOne) {
  const int outcome = PlayInFreshPidNamespace(
      [](const std::string& procRoot) { return PlayPidReuse(procRoot, SignalWithCounts()); });
  if (outcome == kNoNamespaces) {
    GTEST_SKIP() << "no user and pid namespaces here";
  }
  EXPECT_EQ(outcome, kHoldersAsFullScan);
}

// Refreshes as often as there are processes, so that the one table each refresh reads in turn
// comes round to every process once, and gives back how many tables they read beyond those.
std::size_t TablesReadBeyondTheTurns(SocketOwnerTracker& tracker, std::size_t processes) {
  std::size_t read = 0;
  for (std::size_t refresh = 0; refresh < processes; ++refresh) {
    tracker.Refresh();
    read += tracker.TablesRead() - 1;
  }
  return read;
}

// Pid 1 of its namespace, beside three idle children, watches its own table: unchanged, it is
// not read again; a socket it opens is found as its own, and once closed is no longer.
int WatchOwnTable(const std::string& procRoot) {
  std::vector<pid_t> idle;
  for (int i = 0; i < 3; ++i) {
    idle.push_back(::fork());
    if (idle.back() == 0) {
      for (;;) {
        ::pause();
      }
    }
  }
  SocketOwnerTracker tracker({.procRoot = procRoot,
                              .signal = SignalWithCounts(),
                              .revalidationTicks = 1000,
                              .revalidationPeriod = {}});
  tracker.Refresh();
  if (TablesReadBeyondTheTurns(tracker, idle.size() + 1) != 0) {
    return kUnchangedOwnTableReadAgain;
  }
  UniqueFd listener = LoopbackListener();
  const std::vector<uint64_t> listed = {InodeOf(listener.Get())};
  tracker.Refresh();
  tracker.Claim(listed);
  if (HoldersOf(tracker.Holders(), listed) != Holders{{listed[0], {1}}}) {
    return kOwnSocketMissed;
  }
  listener = UniqueFd();
  tracker.Refresh();
  tracker.Claim(listed);
  if (!HoldersOf(tracker.Holders(), listed).empty()) {
    return kClosedOwnSocketKept;
  }
  return TablesReadBeyondTheTurns(tracker, idle.size() + 1) == 0 ? kHoldersAsFullScan
                                                                 : kUnchangedOwnTableReadAgain;
}

TEST(LiveSocketOwners, OwnTableIsReadOnlyWhenItChanges) {
  const int outcome = PlayInFreshPidNamespace(WatchOwnTable);
  if (outcome == kNoNamespaces) {
    GTEST_SKIP() << "no user and pid namespaces here";
  }
  EXPECT_EQ(outcome, kHoldersAsFullScan);
}

}  // namespace
}  // namespace kalvoran
