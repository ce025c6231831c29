// A whole refresh in one process (tables, owners, rows, sort, detail of the selected process; no
// reverse lookups) against `ss -tunap` and the bare owner scan, side by side on one load.

#include <benchmark/benchmark.h>

#include "hostnames/local_host.h"
#include "inventory/process_rows.h"
#include "inventory/refresh.h"
#include "platform/linux/linux_endpoint_source.h"
#include "platform/linux/linux_process_source.h"
#include "socket_load.h"

namespace kalvoran::bench {
namespace {

// Every iteration is a first refresh: new sources, nothing cached but the on-disk package index.
void BM_FirstRefresh(benchmark::State& state) {
  const LocalHostIdentity local = GetLocalHostName();
  std::size_t rows = 0;
  for (auto _ : state) {
    LinuxEndpointSource endpoints;
    LinuxProcessSource processes;
    ProcessRowBuilder builder(processes);
    Inventory inventory(endpoints, processes, builder, local);
    rows = inventory.RefreshProcessList(false).processes.rows.size();
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_FirstRefresh)->Unit(benchmark::kMillisecond)->UseRealTime();

// Later refreshes of a running program: the facts of known processes come from the cache. The
// window asks for per-socket byte counts while its view is live, and not otherwise.
void BM_SecondRefresh(benchmark::State& state, bool byteCounts) {
  const LocalHostIdentity local = GetLocalHostName();
  LinuxEndpointSource endpoints;
  endpoints.WantByteCounts(byteCounts);
  LinuxProcessSource processes;
  ProcessRowBuilder builder(processes);
  Inventory inventory(endpoints, processes, builder, local);
  inventory.RefreshProcessList(false);
  std::size_t rows = 0;
  // Every thread's time: the refresh spreads its reads over threads of its own.
  const double cpuBefore = ProcessCpuSeconds();
  for (auto _ : state) {
    rows = inventory.RefreshProcessList(false).processes.rows.size();
  }
  state.counters["cpu_ms"] =
      1000.0 * (ProcessCpuSeconds() - cpuBefore) / static_cast<double>(state.iterations());
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK_CAPTURE(BM_SecondRefresh, snapshot, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SecondRefresh, live, true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kalvoran::bench

int main(int argc, char** argv) {
  kalvoran::bench::RegisterReferenceBenchmarks(true);
  return kalvoran::bench::RunBenchmarksUnderLoad(argc, argv);
}
