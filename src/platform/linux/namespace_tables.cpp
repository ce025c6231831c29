#include "platform/linux/namespace_tables.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cerrno>
#include <new>
#include <system_error>
#include <thread>

#include "platform/linux/proc_net.h"
#include "platform/linux/sock_diag.h"

namespace kalvoran {
namespace {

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

class ForeignTableReader {
 public:
  ForeignTableReader(SocketProtocol protocol, const ForeignTableOptions& options)
      : protocol_(protocol), options_(options) {}

  void ReadAll(const std::vector<ForeignNamespace>& namespaces,
               std::vector<NamespaceTable>& tables) {
    UniqueFd home;
    if (options_.useNetlink) {
      home = UniqueFd(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
    }
    for (const ForeignNamespace& space : namespaces) {
      NamespaceTable& table = tables.emplace_back();
      table.inode = space.inode;
      for (const uint32_t pid : space.pids) {
        const Attempt attempt = ReadThrough(pid, space.inode, home, table);
        if (lost_) {
          return;
        }
        if (attempt != Attempt::kProcessGone) {
          table.readable = attempt == Attempt::kRead;
          break;
        }
      }
    }
  }

 private:
  // One read per namespace: only a process that is gone or has moved makes us try the next.
  enum class Attempt { kRead, kFailed, kProcessGone };

  Attempt ReadThrough(uint32_t pid, uint64_t inode, const UniqueFd& home, NamespaceTable& table) {
    if (home.Valid()) {
      bool refused = false;
      const UniqueFd space = OpenNamespaceOf(options_.procRoot, pid, inode, refused);
      if (!space.Valid() && !refused) {
        return Attempt::kProcessGone;
      }
      SocketsFromNamespace opened;
      if (space.Valid()) {
        opened = OpenSockDiagSocketsIn(space.Get(), home.Get(), 2);
      }
      if (!opened.returned) {
        lost_ = true;
        return Attempt::kFailed;
      }
      if (!opened.sockets.empty()) {
        for (UniqueFd& socket : opened.sockets) {
          LimitWaiting(socket.Get(), options_.timeLimit);
        }
        const DumpRequest request{.byteCounts = options_.byteCounts};
        // Every TCP listing walks every namespace's sockets, the host's too: one walk for both
        // families where the kernel takes it.
        if (protocol_ == SocketProtocol::kTcp) {
          table.dump = DumpTcpOfBothFamiliesOnNetlink(opened.sockets[0].Get(), request);
        }
        if (protocol_ != SocketProtocol::kTcp ||
            table.dump.status == SocketDump::Status::kRefused) {
          table.dump = DumpBothFamilies([&](IpFamily family) {
            const std::size_t index = family == IpFamily::kIpv4 ? 0 : 1;
            return DumpSocketsOnNetlink(std::move(opened.sockets[index]), protocol_, family,
                                        request);
          });
        }
        return table.dump.status == SocketDump::Status::kOk ? Attempt::kRead : Attempt::kFailed;
      }
    }
    if (!options_.useProcFiles) {
      return Attempt::kFailed;
    }
    const std::string processRoot = options_.procRoot + "/" + std::to_string(pid);
    table.dump = DumpBothFamilies(
        [&](IpFamily family) { return ReadProcNetTable(processRoot, protocol_, family); });
    // /proc/PID/net shows the namespace the process is in when it is read, so the read counts
    // only if the process is still in the namespace afterwards.
    if (ReadNetNamespaceInode(options_.procRoot, std::to_string(pid)) != inode) {
      table.dump = {};
      return Attempt::kProcessGone;
    }
    return table.dump.status == SocketDump::Status::kOk ? Attempt::kRead : Attempt::kFailed;
  }

  SocketProtocol protocol_;
  const ForeignTableOptions& options_;
  bool lost_ = false;
};

}  // namespace

SocketsFromNamespace OpenSockDiagSocketsIn(int namespaceFd, int homeFd, std::size_t count) {
  SocketsFromNamespace result;
  if (::setns(namespaceFd, CLONE_NEWNET) != 0) {
    result.enterError = errno;
    return result;
  }
  // Only socket() runs in there; even allocation waits until we are back.
  constexpr std::size_t kMaxSockets = 4;
  int fds[kMaxSockets] = {-1, -1, -1, -1};
  for (std::size_t i = 0; i < count && i < kMaxSockets; ++i) {
    fds[i] = OpenSockDiagSocket().Release();
  }
  result.returned = ::setns(homeFd, CLONE_NEWNET) == 0;
  for (std::size_t i = 0; i < count && i < kMaxSockets; ++i) {
    result.sockets.emplace_back(fds[i]);
  }
  return result;
}

std::vector<NamespaceTable> ReadForeignTables(const std::vector<ForeignNamespace>& namespaces,
                                              SocketProtocol protocol,
                                              const ForeignTableOptions& options) {
  std::vector<NamespaceTable> tables;
  if (namespaces.empty()) {
    return tables;
  }
  tables.reserve(namespaces.size());
  ForeignTableReader reader(protocol, options);
  try {
    std::jthread worker([&] {
      try {
        reader.ReadAll(namespaces, tables);
      } catch (const std::bad_alloc&) {
        // What was read stays; the rest is marked unreadable below.
      }
    });
  } catch (const std::system_error&) {
    // Without a thread of our own no namespace is entered; /proc still tells what it can.
    ForeignTableOptions procOnly = options;
    procOnly.useNetlink = false;
    ForeignTableReader fallback(protocol, procOnly);
    tables.clear();
    fallback.ReadAll(namespaces, tables);
  }
  // Namespaces the lost thread never reached are unreadable, not empty.
  for (std::size_t i = tables.size(); i < namespaces.size(); ++i) {
    tables.push_back({namespaces[i].inode, false, {}});
  }
  return tables;
}

}  // namespace kalvoran
