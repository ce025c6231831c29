// A resident refresh's owner lookup (the tracker's warm tick) against the bare owner scan, on a
// still load and on loads where 10 % of the sockets are replaced every second: spread over
// every process every second (every table changes between two ticks), or by a fifth of the
// processes each second, each replacing five seconds' worth at once. Every tick on a churning
// load is one second after the last, as a window refreshing once a second sees it.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "own_network.h"
#include "platform/linux/sock_diag.h"
#include "platform/linux/socket_owner_tracker.h"
#include "platform/linux/socket_owners.h"
#include "socket_load.h"
#include "sysutil/unique_fd.h"

namespace kalvoran::bench {
namespace {

constexpr int kChurnPercent = 10;
constexpr int kChurnTicks = 10;

// The load the running benchmark needs (churning every so many seconds, 0: still), started
// when it differs from the one running; benchmarks of one load are registered together, so
// each load starts once.
void UseLoad(std::optional<int> churnEvery) {
  static std::optional<int> kind;
  static std::unique_ptr<SocketLoad> load;
  if (kind == churnEvery) {
    return;
  }
  load.reset();
  kind = churnEvery;
  if (churnEvery) {
    load =
        std::make_unique<SocketLoad>(LoadProcesses(), LoadSockets(), 600, LoadIpv6Percent(),
                                     *churnEvery > 0 ? kChurnPercent : 0, std::max(1, *churnEvery));
  }
}

// The sockets a fetch would place, by table: every TCP and UDP socket of both families.
struct Table {
  std::vector<SocketRow> sockets;
  std::vector<uint64_t> inodes;
};
struct Listed {
  Table tcp;
  Table udp;
};

Table ListedTable(SocketProtocol protocol, uint32_t states = ~0u) {
  Table table;
  for (const IpFamily family : {IpFamily::kIpv4, IpFamily::kIpv6}) {
    std::vector<SocketRow> sockets =
        DumpSocketsByNetlink(protocol, family, {.states = states, .byteCounts = false}).sockets;
    table.sockets.insert(table.sockets.end(), sockets.begin(), sockets.end());
  }
  for (const SocketRow& socket : table.sockets) {
    table.inodes.push_back(socket.inode);
  }
  return table;
}

Listed ListedInodes() {
  return {ListedTable(SocketProtocol::kTcp), ListedTable(SocketProtocol::kUdp)};
}

// Counts the second listings in relists.
void Tick(SocketOwnerTracker& tracker, const Listed& listed, std::size_t& relists) {
  const auto relist = [&relists](SocketProtocol protocol) {
    return [protocol, &relists] {
      ++relists;
      return ListedTable(protocol, ~(1u << TCP_TIME_WAIT)).inodes;
    };
  };
  tracker.Refresh();
  tracker.Claim(listed.tcp.inodes, SocketProtocol::kTcp, relist(SocketProtocol::kTcp),
                listed.tcp.sockets);
  tracker.Claim(listed.udp.inodes, SocketProtocol::kUdp, relist(SocketProtocol::kUdp),
                listed.udp.sockets);
}

// The CPU time of every thread of ours, per iteration, in milliseconds: on a machine others keep
// busy the wall times of a scan spread over threads and of a tick on one thread suffer unlike,
// and this says what each costs.
void ReportCpu(benchmark::State& state, double cpuSeconds) {
  state.counters["cpu_ms"] = 1000.0 * cpuSeconds / static_cast<double>(state.iterations());
}

void BM_BareOwnerScan(benchmark::State& state, int churnEvery) {
  UseLoad(churnEvery);
  const double cpuBefore = ProcessCpuSeconds();
  for (auto _ : state) {
    benchmark::DoNotOptimize(ScanSocketHolders("/proc", std::nullopt).inodePid.size());
  }
  ReportCpu(state, ProcessCpuSeconds() - cpuBefore);
}

void BM_WarmTick(benchmark::State& state, int churnEvery) {
  UseLoad(churnEvery);
  SocketOwnerTracker tracker({});
  std::size_t relists = 0;
  Tick(tracker, ListedInodes(), relists);
  relists = 0;
  std::size_t tables = 0;
  std::size_t descriptors = 0;
  double cpuSeconds = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    const Listed listed = ListedInodes();
    state.ResumeTiming();
    const double cpuBefore = ProcessCpuSeconds();
    Tick(tracker, listed, relists);
    tables += tracker.TablesRead();
    descriptors += tracker.DescriptorsRead();
    benchmark::DoNotOptimize(tracker.Holders().inodePid.size());
    cpuSeconds += ProcessCpuSeconds() - cpuBefore;
  }
  state.counters["tables_read_per_tick"] =
      static_cast<double>(tables) / static_cast<double>(state.iterations());
  state.counters["descriptors_read_per_tick"] =
      static_cast<double>(descriptors) / static_cast<double>(state.iterations());
  state.counters["relists_per_tick"] =
      static_cast<double>(relists) / static_cast<double>(state.iterations());
  ReportCpu(state, cpuSeconds);
}

// As above, one tick a second.
void BM_WarmTickOncePerSecond(benchmark::State& state, int churnEvery) {
  UseLoad(churnEvery);
  SocketOwnerTracker tracker({});
  std::size_t relists = 0;
  Tick(tracker, ListedInodes(), relists);
  relists = 0;
  auto next = std::chrono::steady_clock::now();
  std::size_t tables = 0;
  std::size_t descriptors = 0;
  double cpuSeconds = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    next += std::chrono::seconds(1);
    std::this_thread::sleep_until(next);
    const Listed listed = ListedInodes();
    state.ResumeTiming();
    const double cpuBefore = ProcessCpuSeconds();
    Tick(tracker, listed, relists);
    tables += tracker.TablesRead();
    descriptors += tracker.DescriptorsRead();
    benchmark::DoNotOptimize(tracker.Holders().inodePid.size());
    cpuSeconds += ProcessCpuSeconds() - cpuBefore;
  }
  state.counters["tables_read_per_tick"] =
      static_cast<double>(tables) / static_cast<double>(state.iterations());
  state.counters["descriptors_read_per_tick"] =
      static_cast<double>(descriptors) / static_cast<double>(state.iterations());
  state.counters["relists_per_tick"] =
      static_cast<double>(relists) / static_cast<double>(state.iterations());
  ReportCpu(state, cpuSeconds);
}

}  // namespace
}  // namespace kalvoran::bench

int main(int argc, char** argv) {
  using namespace kalvoran::bench;
  benchmark::Initialize(&argc, argv);
  // Another program's sockets on a shared machine would send ticks searching every table for
  // holders they cannot find: the figures would measure the neighbours.
  std::fprintf(stderr, "Load's network: %s\n",
               UseOwnNetwork() ? "its own namespace" : "the machine's");
  benchmark::RegisterBenchmark("BM_BareOwnerScan/still", BM_BareOwnerScan, 0)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_WarmTick/still", BM_WarmTick, 0)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  for (const int every : {1, 5}) {
    const std::string load = "/churn10_every" + std::to_string(every) + "s";
    benchmark::RegisterBenchmark(("BM_BareOwnerScan" + load).c_str(), BM_BareOwnerScan, every)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_WarmTickOncePerSecond" + load).c_str(),
                                 BM_WarmTickOncePerSecond, every)
        ->Iterations(kChurnTicks)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  UseLoad(std::nullopt);
  return 0;
}
