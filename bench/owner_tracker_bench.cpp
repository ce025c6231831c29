// A resident refresh's owner lookup (the tracker's warm tick) against the bare owner scan, on a
// still load and on loads where 10 % of the sockets are replaced every second: spread over
// every process every second (every table changes between two ticks), or by a fifth of the
// processes each second, each replacing five seconds' worth at once. Every tick on a churning
// load is one second after the last, as a window refreshing once a second sees it.

#include <benchmark/benchmark.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/sock_diag.h"
#include "platform/linux/socket_owner_tracker.h"
#include "platform/linux/socket_owners.h"
#include "socket_load.h"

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

// The inodes a fetch would place, by table: every TCP and UDP socket of both families.
struct Listed {
  std::vector<uint64_t> tcp;
  std::vector<uint64_t> udp;
};

std::vector<uint64_t> ListedInodes(SocketProtocol protocol, uint32_t states = ~0u) {
  std::vector<uint64_t> inodes;
  for (const IpFamily family : {IpFamily::kIpv4, IpFamily::kIpv6}) {
    for (const KernelSocket& socket :
         DumpSocketsByNetlink(protocol, family, {.states = states, .byteCounts = false}).sockets) {
      inodes.push_back(socket.inode);
    }
  }
  return inodes;
}

Listed ListedInodes() {
  return {ListedInodes(SocketProtocol::kTcp), ListedInodes(SocketProtocol::kUdp)};
}

// One tick as a fetch does it: the owners brought up to date, then each table placed, with the
// table listed again (without time-wait leftovers) where the tracker asks for it.
void Tick(SocketOwnerTracker& tracker, const Listed& listed) {
  const auto relist = [](SocketProtocol protocol) {
    return [protocol] { return ListedInodes(protocol, ~(1u << TCP_TIME_WAIT)); };
  };
  tracker.Refresh();
  tracker.Claim(listed.tcp, SocketProtocol::kTcp, relist(SocketProtocol::kTcp));
  tracker.Claim(listed.udp, SocketProtocol::kUdp, relist(SocketProtocol::kUdp));
}

void BM_BareOwnerScan(benchmark::State& state, int churnEvery) {
  UseLoad(churnEvery);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ScanSocketHolders("/proc", std::nullopt).inodePid.size());
  }
}

void BM_WarmTick(benchmark::State& state, int churnEvery) {
  UseLoad(churnEvery);
  SocketOwnerTracker tracker({});
  Tick(tracker, ListedInodes());
  std::size_t tables = 0;
  std::size_t descriptors = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const Listed listed = ListedInodes();
    state.ResumeTiming();
    Tick(tracker, listed);
    tables += tracker.TablesRead();
    descriptors += tracker.DescriptorsRead();
    benchmark::DoNotOptimize(tracker.Holders().inodePid.size());
  }
  state.counters["tables_read_per_tick"] =
      static_cast<double>(tables) / static_cast<double>(state.iterations());
  state.counters["descriptors_read_per_tick"] =
      static_cast<double>(descriptors) / static_cast<double>(state.iterations());
}

// As above, one tick a second.
void BM_WarmTickOncePerSecond(benchmark::State& state, int churnEvery) {
  UseLoad(churnEvery);
  SocketOwnerTracker tracker({});
  Tick(tracker, ListedInodes());
  auto next = std::chrono::steady_clock::now();
  std::size_t tables = 0;
  std::size_t descriptors = 0;
  for (auto _ : state) {
    state.PauseTiming();
    next += std::chrono::seconds(1);
    std::this_thread::sleep_until(next);
    const Listed listed = ListedInodes();
    state.ResumeTiming();
    Tick(tracker, listed);
    tables += tracker.TablesRead();
    descriptors += tracker.DescriptorsRead();
    benchmark::DoNotOptimize(tracker.Holders().inodePid.size());
  }
  state.counters["tables_read_per_tick"] =
      static_cast<double>(tables) / static_cast<double>(state.iterations());
  state.counters["descriptors_read_per_tick"] =
      static_cast<double>(descriptors) / static_cast<double>(state.iterations());
}

}  // namespace
}  // namespace kalvoran::bench

int main(int argc, char** argv) {
  using namespace kalvoran::bench;
  benchmark::Initialize(&argc, argv);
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
