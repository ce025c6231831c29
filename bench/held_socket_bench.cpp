// What asking held sockets for their network namespace costs a look as root, on a desktop's
// worth of sockets no TCP or UDP listing shows: 5,000 unix sockets and 100 TCP sockets never
// bound. The first look asks as many as its bound lets it, asking every one once costs what
// the whole first pass costs, and a later look, every answer kept, should ask none and cost
// little next to an owner scan.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/linux/held_socket_namespaces.h"
#include "platform/linux/held_socket_probe.h"
#include "platform/linux/net_namespaces.h"
#include "platform/linux/socket_owner_tracker.h"
#include "sysutil/unique_fd.h"

namespace kalvoran::bench {
namespace {

constexpr int kUnixPairs = 2500;
constexpr int kUnboundTcp = 100;

// Sockets this process holds for the run.
std::vector<UniqueFd>& HeldSockets() {
  static std::vector<UniqueFd> sockets;
  return sockets;
}

bool HoldSockets() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  for (int i = 0; i < kUnixPairs; ++i) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      return false;
    }
    HeldSockets().emplace_back(pair[0]);
    HeldSockets().emplace_back(pair[1]);
  }
  for (int i = 0; i < kUnboundTcp; ++i) {
    HeldSockets().emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  }
  return true;
}

std::vector<HeldDescriptor> Held() {
  SocketOwnerTracker tracker({});
  tracker.Refresh();
  return tracker.HeldDescriptors();
}

const auto kNoneListed = [](uint64_t) { return std::optional<uint64_t>(); };

bool KnownOnly(uint64_t netns) {
  static const uint64_t host = ReadNetNamespaceInode("/proc", "self").value_or(0);
  return netns == host;
}

void Count(benchmark::State& state, std::size_t held, std::size_t probes) {
  state.counters["held"] = static_cast<double>(held);
  state.counters["probes"] =
      benchmark::Counter(static_cast<double>(probes), benchmark::Counter::kAvgIterations);
}

void BM_FirstLook(benchmark::State& state, std::size_t maxProbes) {
  const std::vector<HeldDescriptor> held = Held();
  std::size_t probes = 0;
  for (auto _ : state) {
    HeldSocketNamespaces namespaces({.maxProbesPerLook = maxProbes});
    benchmark::DoNotOptimize(namespaces.Look(held, kNoneListed, KnownOnly));
    probes += namespaces.ProbesMade();
  }
  Count(state, held.size(), probes);
}

void BM_NextLook(benchmark::State& state) {
  const std::vector<HeldDescriptor> held = Held();
  HeldSocketNamespaces namespaces({.maxProbesPerLook = held.size()});
  namespaces.Look(held, kNoneListed, KnownOnly);
  const std::size_t before = namespaces.ProbesMade();
  for (auto _ : state) {
    benchmark::DoNotOptimize(namespaces.Look(held, kNoneListed, KnownOnly));
  }
  Count(state, held.size(), namespaces.ProbesMade() - before);
}

}  // namespace
}  // namespace kalvoran::bench

int main(int argc, char** argv) {
  using namespace kalvoran::bench;
  benchmark::Initialize(&argc, argv);
  if (!kalvoran::MayProbeHeldSockets()) {
    std::fprintf(stderr, "held_socket_bench: needs root (sockets are asked as root only)\n");
    return 0;
  }
  if (!HoldSockets()) {
    std::fprintf(stderr, "held_socket_bench: could not open the sockets\n");
    return 1;
  }
  benchmark::RegisterBenchmark("BM_FirstLook/bounded", BM_FirstLook,
                               kalvoran::HeldSocketNamespaces::Options{}.maxProbesPerLook)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_FirstLook/every_socket", BM_FirstLook, ~std::size_t{0})
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_NextLook", BM_NextLook)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
