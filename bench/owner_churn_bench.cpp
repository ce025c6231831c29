// Owners while the machine changes: a load that starts about 50 short-lived processes a second,
// each opening its own TCP pair and UDP socket, beside one process that binds a new UDP socket
// every 5 ms and one that opens a TCP pair every 0.3 s and closes it 2 s later. Every look, as
// the watch takes it (one tracker kept from look to look) and as a one-time export takes it (a
// fresh source each time), is compared with a full owner scan taken right after it:
//
// - kernel_row_held: sockets the look gave to the kernel (pid 0) that a process holds in the
//   scan after it, so held when the look was taken; unknown_owner_held: the same given to no
//   known process (where some table cannot be read, as this machine's pid 1 may be);
// - other_owner: sockets the look gave to a process the scan after it does not find holding
//   them while it finds others doing so;
// - invented_events (watch only): change lines of the watch that no socket made: a socket
//   "closed" that the next look still lists, a "new" one the look before already listed, a state
//   change joining two different sockets.
//
// Each look's sockets are told apart by their inodes, which the watch's lines do not show. The
// load runs in a network namespace of its own where we may, so only its sockets are listed.
//
//   owner_churn_bench [--benchmark_filter=...]   (KALVORAN_CHURN_PROCESSES_PER_S, default 50)

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "inventory/live_changes.h"
#include "own_network.h"
#include "platform/linux/linux_endpoint_source.h"
#include "platform/linux/linux_process_source.h"
#include "platform/linux/socket_owners.h"
#include "sysutil/unique_fd.h"
#include "sysutil/work_threads.h"

namespace kalvoran::bench {
namespace {

constexpr auto kLookInterval = std::chrono::milliseconds(500);
constexpr int kWatchLooks = 100;
constexpr int kExportLooks = 50;

int ProcessesPerSecond() {
  const char* value = std::getenv("KALVORAN_CHURN_PROCESSES_PER_S");
  return value != nullptr ? std::max(1, std::atoi(value)) : 50;
}

// Loopback sockets of the load. Each process opens its own: none is inherited or handed over,
// so every socket has one holder from its opening to its closing.
int UdpSocket() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  return fd;
}

// A listener, a connection to it and the accepted end; the listener is closed again.
std::pair<int, int> TcpPair() {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::listen(listener, 4);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ::connect(client, reinterpret_cast<const sockaddr*>(&address), length);
  const int server = ::accept(listener, nullptr, nullptr);
  ::close(listener);
  return {client, server};
}

// Starts a child running body, which ends with us.
pid_t Start(void (*body)()) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    body();
    ::_exit(0);
  }
  return pid;
}

void Sleep(std::chrono::microseconds time) {
  std::this_thread::sleep_for(time);
}

// About ProcessesPerSecond() processes a second, each living 0.2 to 1.5 s with a TCP pair and a
// UDP socket of its own.
void SpawnShortLivedProcesses() {
  ::signal(SIGCHLD, SIG_IGN);
  std::mt19937 random(7);
  const auto every = std::chrono::microseconds(1'000'000 / ProcessesPerSecond());
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    const auto life = std::chrono::milliseconds(200 + random() % 1300);
    if (::fork() == 0) {
      TcpPair();
      UdpSocket();
      std::this_thread::sleep_for(life);
      ::_exit(0);
    }
    next += every;
    std::this_thread::sleep_until(next);
  }
}

// Binds a new UDP socket every 5 ms and keeps the last 600.
void BindUdpSocketsOnAndOn() {
  std::deque<int> kept;
  for (;;) {
    kept.push_back(UdpSocket());
    if (kept.size() > 600) {
      ::close(kept.front());
      kept.pop_front();
    }
    Sleep(std::chrono::milliseconds(5));
  }
}

// Opens a TCP pair every 0.3 s and closes each 2 s later.
void OpenAndCloseTcpPairs() {
  std::deque<std::pair<int, int>> open;
  for (;;) {
    open.push_back(TcpPair());
    if (open.size() > 7) {
      ::close(open.front().first);
      ::close(open.front().second);
      open.pop_front();
    }
    Sleep(std::chrono::milliseconds(300));
  }
}

class ChurnLoad {
 public:
  ChurnLoad() {
    for (void (*body)() : {SpawnShortLivedProcesses, BindUdpSocketsOnAndOn, OpenAndCloseTcpPairs}) {
      children_.push_back(Start(body));
    }
    // The UDP binder's table fills for a while before the looks begin.
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }
  ChurnLoad(const ChurnLoad&) = delete;
  ChurnLoad& operator=(const ChurnLoad&) = delete;
  ~ChurnLoad() {
    for (const pid_t child : children_) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
  }

 private:
  std::vector<pid_t> children_;
};

ChurnLoad& Load() {
  static ChurnLoad load;
  return load;
}

// The load's sockets only: other programs' namespaces on a shared machine hand sockets over and
// fork with them, which would blur the verdicts.
LinuxNamespaceOptions OurNetworkOnly() {
  LinuxNamespaceOptions namespaces;
  namespaces.choice.kind = NamespaceChoice::Kind::kHost;
  return namespaces;
}

// Keeps the tables of the last fetch begun through it, which the watch's snapshot is made from
// row by row.
class RecordingSource final : public EndpointSource {
 public:
  explicit RecordingSource(EndpointSource& inner) : inner_(inner) {}
  std::unique_ptr<EndpointFetch> Begin(OwnerScope scope) override {
    return std::make_unique<Fetch>(inner_.Begin(scope), *this);
  }
  TcpTable tcp;
  UdpTable udp;

 private:
  class Fetch final : public EndpointFetch {
   public:
    Fetch(std::unique_ptr<EndpointFetch> inner, RecordingSource& source)
        : inner_(std::move(inner)), source_(source) {}
    TcpTable FetchTcpTable() override { return source_.tcp = inner_->FetchTcpTable(); }
    UdpTable FetchUdpTable() override { return source_.udp = inner_->FetchUdpTable(); }

   private:
    std::unique_ptr<EndpointFetch> inner_;
    RecordingSource& source_;
  };
  EndpointSource& inner_;
};

struct Verdict {
  std::size_t sockets = 0;
  std::size_t kernelRowHeld = 0;
  std::size_t unknownOwnerHeld = 0;
  std::size_t otherOwner = 0;
  Verdict& operator+=(const Verdict& look) {
    sockets += look.sockets;
    kernelRowHeld += look.kernelRowHeld;
    unknownOwnerHeld += look.unknownOwnerHeld;
    otherOwner += look.otherOwner;
    return *this;
  }
};

// Each row's owner against a full scan taken now.
template <typename Row>
void Judge(const std::vector<Row>& rows, const SocketHolders& after, Verdict& verdict) {
  for (const Row& row : rows) {
    if (row.inode == 0) {
      continue;
    }
    ++verdict.sockets;
    const auto [first, last] = after.Holders(row.inode);
    if (first == last) {
      continue;
    }
    if (row.owningPid == 0) {
      ++verdict.kernelRowHeld;
    } else if (row.owningPid == kUnknownOwner) {
      ++verdict.unknownOwnerHeld;
    } else if (std::none_of(first, last,
                            [&row](const auto& pair) { return pair.second == row.owningPid; })) {
      ++verdict.otherOwner;
    }
  }
}

Verdict JudgeLook(const TcpTable& tcp, const UdpTable& udp) {
  const SocketHolders after = ScanSocketHolders("/proc", std::nullopt);
  Verdict verdict;
  Judge(tcp.rows, after, verdict);
  Judge(udp.rows, after, verdict);
  return verdict;
}

using SocketKey = std::tuple<LiveSocket::Protocol, uint32_t, uint64_t, std::string, std::string,
                             uint32_t, std::string>;
SocketKey KeyOf(const LiveSocket& socket) {
  return {socket.protocol, socket.pid,   socket.startTime, socket.local,
          socket.remote,   socket.state, socket.name};
}

// The inodes of a look's sockets, by what the watch shows of them; the snapshot lists the TCP
// rows, then the UDP rows, one entry each.
struct InodesOfLook {
  std::map<SocketKey, std::vector<uint64_t>> byKey;
  std::set<uint64_t> all;
};
InodesOfLook Inodes(const LiveSnapshot& snapshot, const TcpTable& tcp, const UdpTable& udp) {
  InodesOfLook inodes;
  for (std::size_t i = 0; i < snapshot.size(); ++i) {
    const uint64_t inode =
        i < tcp.rows.size() ? tcp.rows[i].inode : udp.rows[i - tcp.rows.size()].inode;
    inodes.byKey[KeyOf(snapshot[i])].push_back(inode);
    if (inode != 0) {
      inodes.all.insert(inode);
    }
  }
  return inodes;
}

uint64_t AnyInode(const InodesOfLook& look, const LiveSocket& socket) {
  const auto found = look.byKey.find(KeyOf(socket));
  return found == look.byKey.end() || found->second.empty() ? 0 : found->second.front();
}

std::size_t InventedEvents(const std::vector<LiveChange>& changes, const InodesOfLook& before,
                           const InodesOfLook& now) {
  std::size_t invented = 0;
  for (const LiveChange& change : changes) {
    switch (change.kind) {
      case LiveChange::Kind::kClosed: {
        const uint64_t inode = AnyInode(before, change.socket);
        invented += inode != 0 && now.all.contains(inode) ? 1 : 0;
        break;
      }
      case LiveChange::Kind::kNew: {
        const uint64_t inode = AnyInode(now, change.socket);
        invented += inode != 0 && before.all.contains(inode) ? 1 : 0;
        break;
      }
      case LiveChange::Kind::kState: {
        LiveSocket earlier = change.socket;
        earlier.state = change.previousState;
        invented += AnyInode(before, earlier) != AnyInode(now, change.socket) ? 1 : 0;
        break;
      }
    }
  }
  return invented;
}

std::size_t ProcessesStarted(std::vector<uint32_t>& known) {
  const std::vector<uint32_t> now = ListProcessIds("/proc");
  std::vector<uint32_t> started;
  std::set_difference(now.begin(), now.end(), known.begin(), known.end(),
                      std::back_inserter(started));
  known = now;
  return started.size();
}

void Report(benchmark::State& state, const Verdict& total, std::size_t looks, std::size_t started,
            double seconds) {
  state.counters["looks"] = static_cast<double>(looks);
  state.counters["sockets_per_look"] =
      static_cast<double>(total.sockets) / static_cast<double>(looks);
  state.counters["processes_started_per_s"] = static_cast<double>(started) / seconds;
  state.counters["kernel_row_held"] = static_cast<double>(total.kernelRowHeld);
  state.counters["unknown_owner_held"] = static_cast<double>(total.unknownOwnerHeld);
  state.counters["other_owner"] = static_cast<double>(total.otherOwner);
}

// The watch: one source and one tracker for every look, a look every half second, each on one
// thread as the watch takes it.
void BM_WatchUnderChurn(benchmark::State& state) {
  Load();
  const KeepWorkOnThisThread resident;
  LinuxEndpointOptions options;
  options.byteCounts = false;
  LinuxEndpointSource endpoints(options, OurNetworkOnly());
  RecordingSource recorded(endpoints);
  LinuxProcessSource processes;
  std::optional<LiveSnapshot> last = TakeLiveSnapshot(recorded, processes);
  processes.EndOfPass();
  InodesOfLook lastInodes = Inodes(*last, recorded.tcp, recorded.udp);
  Verdict total;
  std::size_t invented = 0;
  std::size_t events = 0;
  std::size_t looks = 0;
  std::vector<uint32_t> pids = ListProcessIds("/proc");
  std::size_t started = 0;
  const auto begin = std::chrono::steady_clock::now();
  auto next = begin;
  for (auto _ : state) {
    state.PauseTiming();
    next += kLookInterval;
    std::this_thread::sleep_until(next);
    started += ProcessesStarted(pids);
    state.ResumeTiming();
    std::optional<LiveSnapshot> now = TakeLiveSnapshot(recorded, processes, &*last);
    processes.EndOfPass();
    state.PauseTiming();
    total += JudgeLook(recorded.tcp, recorded.udp);
    const InodesOfLook nowInodes = Inodes(*now, recorded.tcp, recorded.udp);
    const std::vector<LiveChange> changes = DiffLiveSnapshots(*last, *now);
    events += changes.size();
    invented += InventedEvents(changes, lastInodes, nowInodes);
    last = std::move(now);
    lastInodes = nowInodes;
    ++looks;
    state.ResumeTiming();
  }
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - begin;
  Report(state, total, looks, started, seconds.count());
  state.counters["events"] = static_cast<double>(events);
  state.counters["invented_events"] = static_cast<double>(invented);
}

// One-time exports: a fresh source for every look.
void BM_ExportUnderChurn(benchmark::State& state) {
  Load();
  Verdict total;
  std::size_t looks = 0;
  std::vector<uint32_t> pids = ListProcessIds("/proc");
  std::size_t started = 0;
  const auto begin = std::chrono::steady_clock::now();
  auto next = begin;
  for (auto _ : state) {
    state.PauseTiming();
    next += kLookInterval;
    std::this_thread::sleep_until(next);
    started += ProcessesStarted(pids);
    state.ResumeTiming();
    LinuxEndpointOptions options;
    options.byteCounts = false;
    options.laterFetches = false;
    LinuxEndpointSource endpoints(options, OurNetworkOnly());
    const auto fetch = endpoints.Begin(OwnerScope::AllProcesses());
    const TcpTable tcp = fetch->FetchTcpTable();
    const UdpTable udp = fetch->FetchUdpTable();
    state.PauseTiming();
    total += JudgeLook(tcp, udp);
    ++looks;
    state.ResumeTiming();
  }
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - begin;
  Report(state, total, looks, started, seconds.count());
}

}  // namespace
}  // namespace kalvoran::bench

int main(int argc, char** argv) {
  using namespace kalvoran::bench;
  benchmark::Initialize(&argc, argv);
  std::fprintf(stderr, "Load's network: %s; %d processes started a second\n",
               UseOwnNetwork() ? "its own namespace" : "the machine's", ProcessesPerSecond());
  benchmark::RegisterBenchmark("BM_WatchUnderChurn", BM_WatchUnderChurn)
      ->Iterations(kWatchLooks)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_ExportUnderChurn", BM_ExportUnderChurn)
      ->Iterations(kExportLooks)
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
