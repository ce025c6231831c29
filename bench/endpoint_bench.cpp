// Fetching both owner-annotated endpoint tables against `ss -tunap` and against the bare owner
// scan, side by side on one generated load.

#include <benchmark/benchmark.h>

#include <memory>

#include "platform/linux/linux_endpoint_source.h"
#include "platform/linux/sock_diag.h"
#include "platform/linux/socket_owners.h"
#include "seams/endpoint_source.h"
#include "socket_load.h"

namespace kalvoran::bench {
namespace {

// Times a full fetch of the TCP and UDP tables with their owners, and separately times pieces of
// that work: the socket listing by netlink and the owner scan through /proc. The two full fetches
// share one body and differ only in the table source they pass. Results go through DoNotOptimize
// so the compiler cannot drop the work.
void BM_SsTunaNoOwners(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(RunQuietly({"ss", "-tuna"}).status);
  }
}
// Wall time matters here because ss runs as a child process, whose CPU time the benchmark's own
// CPU clock does not count.
BENCHMARK(BM_SsTunaNoOwners)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OwnerScanOnly(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(ScanSocketHolders("/proc", std::nullopt).inodePid.size());
  }
}
BENCHMARK(BM_OwnerScanOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NetlinkDumpsOnly(benchmark::State& state) {
  for (auto _ : state) {
    // Sums four dumps, TCP and UDP for each of the two families, so one iteration covers both
    // whole tables.
    std::size_t sockets = 0;
    for (const IpFamily family : {IpFamily::kIpv4, IpFamily::kIpv6}) {
      sockets += DumpSocketsByNetlink(SocketProtocol::kTcp, family).sockets.size() +
                 DumpSocketsByNetlink(SocketProtocol::kUdp, family).sockets.size();
    }
    benchmark::DoNotOptimize(sockets);
  }
}
BENCHMARK(BM_NetlinkDumpsOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void FetchBoth(benchmark::State& state, LinuxEndpointOptions::TableSource tableSource) {
  // Built once outside the timed loop, so its construction is not measured and anything it keeps
  // carries over between iterations.
  LinuxEndpointSource source({"/proc", tableSource});
  std::size_t rows = 0;
  for (auto _ : state) {
    const auto fetch = source.Begin(OwnerScope::AllProcesses());
    const TcpTable tcp = fetch->FetchTcpTable();
    const UdpTable udp = fetch->FetchUdpTable();
    rows = tcp.rows.size() + udp.rows.size();
    benchmark::DoNotOptimize(rows);
  }
  // Reports the row count of the last iteration only, not a sum or an average.
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_FetchBothTablesWithOwners(benchmark::State& state) {
  FetchBoth(state, LinuxEndpointOptions::TableSource::kAuto);
}
BENCHMARK(BM_FetchBothTablesWithOwners)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FetchBothTablesFromProcFiles(benchmark::State& state) {
  FetchBoth(state, LinuxEndpointOptions::TableSource::kProcFiles);
}
BENCHMARK(BM_FetchBothTablesFromProcFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kalvoran::bench

int main(int argc, char** argv) {
  // Must come before the run below; the BENCHMARK macros above have already registered theirs
  // during static initialization.
  kalvoran::bench::RegisterReferenceBenchmarks(true);
  return kalvoran::bench::RunBenchmarksUnderLoad(argc, argv);
}
