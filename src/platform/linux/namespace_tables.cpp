#include "platform/linux/namespace_tables.h"

#include <fcntl.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/linux/net_namespace_entry.h"
#include "platform/linux/proc_net.h"
#include "platform/linux/sock_diag.h"
#include "platform/linux/socket_counts.h"
#include "sysutil/work_threads.h"

namespace kalvoran {
namespace {

using Clock = std::chrono::steady_clock;

// More threads than this only make the walks of the shared tables contend.
constexpr std::size_t kMaxReaderThreads = 4;

constexpr int kReadOnly = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// The namespace through one of its processes; `refused` when we may not open it, so that only
// /proc/PID/net is left to try.
UniqueFd OpenNamespaceOf(const std::string& procRoot, uint32_t pid, uint64_t inode, bool& refused) {
  UniqueFd fd(
      ::open((procRoot + "/" + std::to_string(pid) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC));
  refused = !fd.Valid() && (errno == EACCES || errno == EPERM);
  struct stat info {};
  // The process may have moved to another namespace since the grouping.
  if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0 || info.st_ino != inode) {
    return UniqueFd();
  }
  return fd;
}

void LimitWaiting(int fd, std::chrono::milliseconds limit) {
  timeval timeout{};
  timeout.tv_sec = static_cast<time_t>(limit.count() / 1000);
  timeout.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

bool Ok(const SocketDump& dump) {
  return dump.status == SocketDump::Status::kOk;
}

// A listing as it came, counted when the kernel took the request (and so walked its table).
SocketDump Counted(SocketDump dump, unsigned& listings) {
  if (dump.status != SocketDump::Status::kRefused) {
    ++listings;
  }
  return dump;
}

// Both families of one protocol, each listed only when its count leaves room for a socket.
template <typename ListFamily>
SocketDump ListCountedFamilies(const SocketCounts& counts, SocketProtocol protocol,
                               unsigned& listings, ListFamily listFamily) {
  return DumpBothFamilies([&](IpFamily family) -> SocketDump {
    if (counts.Of(protocol, family) == 0u) {
      return {};
    }
    return Counted(listFamily(family), listings);
  });
}

// Every TCP listing walks every namespace's sockets, the host's too: one walk for both families
// where the kernel takes it. The listeners have a small table of their own; the large one of
// connections is walked only when the namespace holds more sockets than its listeners.
SocketDump ListTcp(int fd, const SocketCounts& counts, const DumpRequest& request,
                   unsigned& listings) {
  const std::optional<uint64_t> held = counts.Of(SocketProtocol::kTcp);
  if (held == 0u) {
    return {};
  }
  SocketDump dump;
  if (held) {
    DumpRequest listeners = request;
    listeners.states = 1u << TCP_LISTEN;
    dump = Counted(DumpTcpOfBothFamiliesOnNetlink(fd, listeners), listings);
    if (Ok(dump) && dump.sockets.size() < *held) {
      DumpRequest others = request;
      others.states &= ~(1u << TCP_LISTEN);
      SocketDump rest = Counted(DumpTcpOfBothFamiliesOnNetlink(fd, others), listings);
      if (!Ok(rest)) {
        return rest;
      }
      dump.sockets.insert(dump.sockets.end(), rest.sockets.begin(), rest.sockets.end());
    }
  } else {
    dump = Counted(DumpTcpOfBothFamiliesOnNetlink(fd, request), listings);
  }
  if (dump.status != SocketDump::Status::kRefused) {
    return dump;
  }
  // The kernel takes requests per family only.
  return ListCountedFamilies(counts, SocketProtocol::kTcp, listings, [&](IpFamily family) {
    return DumpSocketsOnNetlink(fd, SocketProtocol::kTcp, family, request);
  });
}

// The namespaces are shared out among a few threads, each taking the next one nobody has taken,
// until none is left or the time is up.
class ForeignTableReader {
 public:
  ForeignTableReader(const std::vector<ForeignNamespace>& namespaces,
                     const ForeignTableOptions& options, std::vector<NamespaceTables>& tables)
      : namespaces_(namespaces),
        options_(options),
        tables_(tables),
        deadline_(Clock::now() + options.budget) {}

  // The work of one thread; with useNetlink, a thread of our own, as it enters the namespaces.
  void Work(bool useNetlink) {
    UniqueFd home;
    if (useNetlink) {
      home = UniqueFd(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
    }
    bool lost = false;
    while (!lost && !TimeIsUp()) {
      const std::size_t index = next_.fetch_add(1);
      if (index >= namespaces_.size()) {
        return;
      }
      NamespaceTables& table = tables_[index];
      table.read = NamespaceRead::kUnreadable;
      try {
        table.read = ReadNamespace(namespaces_[index], home, table, lost);
      } catch (const std::bad_alloc&) {
        // What other namespaces gave stays; this one is unreadable, and the rest go to other
        // threads.
        table.tcp = {};
        table.udp = {};
        table.read = NamespaceRead::kUnreadable;
        return;
      }
    }
  }

  bool TimeIsUp() const { return Clock::now() >= deadline_; }

 private:
  // One read per namespace: only a process that is gone or has moved makes us try the next.
  enum class Attempt { kRead, kFailed, kProcessGone };

  NamespaceRead ReadNamespace(const ForeignNamespace& space, const UniqueFd& home,
                              NamespaceTables& table, bool& lost) {
    Attempt attempt = Attempt::kProcessGone;
    for (const uint32_t pid : space.pids) {
      attempt = ReadThrough(pid, space.inode, home, table, lost);
      if (lost || attempt != Attempt::kProcessGone) {
        break;
      }
    }
    if (!lost && attempt == Attempt::kProcessGone && space.heldFd >= 0 && home.Valid()) {
      attempt = ReadInside(space.heldFd, home, table, lost).value_or(Attempt::kFailed);
    }
    if (!lost && attempt == Attempt::kProcessGone && !space.mount.empty() && home.Valid()) {
      // /run/netns is root's alone, but what sits there is still checked to be that namespace.
      const UniqueFd mounted = OpenNetNamespaceFile(space.mount, space.inode, false);
      attempt = mounted.Valid()
                    ? ReadInside(mounted.Get(), home, table, lost).value_or(Attempt::kFailed)
                    : Attempt::kFailed;
    }
    if (attempt == Attempt::kRead) {
      return NamespaceRead::kRead;
    }
    table.tcp = {};
    table.udp = {};
    return NamespaceRead::kUnreadable;
  }

  // Reads the namespace `spaceFd` names from inside it; nothing when it could not be entered.
  std::optional<Attempt> ReadInside(int spaceFd, const UniqueFd& home, NamespaceTables& table,
                                    bool& lost) {
    SocketsFromNamespace opened = OpenSockDiagSocketsIn(spaceFd, home.Get(), 1);
    if (!opened.returned) {
      lost = true;
      return Attempt::kFailed;
    }
    if (opened.sockets.empty()) {
      return std::nullopt;
    }
    const SocketCounts counts = ReadSocketCounts(opened.sockstat.Get(), opened.sockstat6.Get());
    return ReadOnNetlink(opened.sockets[0].Get(), counts, table);
  }

  Attempt ReadThrough(uint32_t pid, uint64_t inode, const UniqueFd& home, NamespaceTables& table,
                      bool& lost) {
    if (home.Valid()) {
      bool refused = false;
      const UniqueFd space = OpenNamespaceOf(options_.procRoot, pid, inode, refused);
      if (!space.Valid() && !refused) {
        return Attempt::kProcessGone;
      }
      if (space.Valid()) {
        if (const std::optional<Attempt> inside = ReadInside(space.Get(), home, table, lost)) {
          return *inside;
        }
      }
    }
    if (!options_.useProcFiles) {
      return Attempt::kFailed;
    }
    const std::string processRoot = options_.procRoot + "/" + std::to_string(pid);
    const UniqueFd sockstat(::open((processRoot + "/net/sockstat").c_str(), kReadOnly));
    const UniqueFd sockstat6(::open((processRoot + "/net/sockstat6").c_str(), kReadOnly));
    const SocketCounts counts = ReadSocketCounts(sockstat.Get(), sockstat6.Get());
    for (const SocketProtocol protocol : {SocketProtocol::kTcp, SocketProtocol::kUdp}) {
      SocketDump& dump = protocol == SocketProtocol::kTcp ? table.tcp : table.udp;
      dump = ListCountedFamilies(counts, protocol, table.listings, [&](IpFamily family) {
        return ReadProcNetTable(processRoot, protocol, family);
      });
      if (!Ok(dump)) {
        return Attempt::kFailed;
      }
    }
    // /proc/PID/net shows the namespace the process is in when it is read, so the read counts
    // only if the process is still in the namespace afterwards.
    if (ReadNetNamespaceInode(options_.procRoot, std::to_string(pid)) != inode) {
      table.tcp = {};
      table.udp = {};
      return Attempt::kProcessGone;
    }
    return Attempt::kRead;
  }

  Attempt ReadOnNetlink(int fd, const SocketCounts& counts, NamespaceTables& table) {
    // Not past the time that is left: a namespace that answers slowly is not waited for.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    LimitWaiting(fd, std::min(options_.timeLimit, std::max(left, std::chrono::milliseconds(1))));
    const DumpRequest request{.byteCounts = options_.byteCounts};
    table.tcp = ListTcp(fd, counts, request, table.listings);
    if (!Ok(table.tcp)) {
      return Attempt::kFailed;
    }
    table.udp =
        ListCountedFamilies(counts, SocketProtocol::kUdp, table.listings, [&](IpFamily family) {
          return DumpSocketsOnNetlink(fd, SocketProtocol::kUdp, family, request);
        });
    return Ok(table.udp) ? Attempt::kRead : Attempt::kFailed;
  }

  const std::vector<ForeignNamespace>& namespaces_;
  const ForeignTableOptions& options_;
  std::vector<NamespaceTables>& tables_;
  const Clock::time_point deadline_;
  std::atomic<std::size_t> next_{0};
};

}  // namespace

SocketsFromNamespace OpenSockDiagSocketsIn(int namespaceFd, int homeFd, std::size_t count) {
  SocketsFromNamespace result;
  if (::setns(namespaceFd, CLONE_NEWNET) != 0) {
    result.enterError = errno;
    return result;
  }
  // Only socket() and the opening of the namespace's own counts run in there; even allocation
  // waits until we are back. /proc/thread-self/net is the namespace of the thread that looks.
  constexpr std::size_t kMaxSockets = 4;
  int fds[kMaxSockets] = {-1, -1, -1, -1};
  for (std::size_t i = 0; i < count && i < kMaxSockets; ++i) {
    fds[i] = OpenSockDiagSocket().Release();
  }
  const int sockstat = ::open("/proc/thread-self/net/sockstat", kReadOnly);
  const int sockstat6 = ::open("/proc/thread-self/net/sockstat6", kReadOnly);
  result.returned = ::setns(homeFd, CLONE_NEWNET) == 0;
  for (std::size_t i = 0; i < count && i < kMaxSockets; ++i) {
    result.sockets.emplace_back(fds[i]);
  }
  result.sockstat = UniqueFd(sockstat);
  result.sockstat6 = UniqueFd(sockstat6);
  return result;
}

std::vector<NamespaceTables> ReadForeignTables(const std::vector<ForeignNamespace>& namespaces,
                                               const ForeignTableOptions& options) {
  // A namespace stays out of time until a thread takes it up.
  std::vector<NamespaceTables> tables(namespaces.size());
  for (std::size_t i = 0; i < namespaces.size(); ++i) {
    tables[i].inode = namespaces[i].inode;
    tables[i].read = NamespaceRead::kOutOfTime;
  }
  ForeignTableReader reader(namespaces, options, tables);
  {
    std::vector<std::jthread> threads;
    const std::size_t wanted = std::min(namespaces.size(), WorkThreads(kMaxReaderThreads));
    try {
      while (threads.size() < wanted) {
        threads.emplace_back([&reader, &options] { reader.Work(options.useNetlink); });
      }
    } catch (const std::system_error&) {
      // Without a thread of our own no namespace is entered; /proc still tells what it can.
      if (threads.empty()) {
        reader.Work(false);
      }
    }
  }
  // Threads lost to a namespace leave the rest unreadable, not out of time.
  if (!reader.TimeIsUp()) {
    for (NamespaceTables& table : tables) {
      if (table.read == NamespaceRead::kOutOfTime) {
        table.read = NamespaceRead::kUnreadable;
      }
    }
  }
  return tables;
}

}  // namespace kalvoran
