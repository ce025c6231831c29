// A refresh read through the privileged helper against the same refresh read in this process,
// side by side on one load: the helper's whole price is the snapshot's trip through the socket
// and its encoding.

#include <benchmark/benchmark.h>

#include <memory>

#include "hostnames/local_host.h"
#include "inventory/process_rows.h"
#include "inventory/refresh.h"
#include "platform/linux/helper_process.h"
#include "platform/linux/linux_endpoint_source.h"
#include "platform/linux/linux_process_source.h"
#include "platform/linux/pidfd_terminator.h"
#include "privileged/helper_backed_sources.h"
#include "socket_load.h"

namespace kalvoran::bench {
namespace {

// Later refreshes of a running window, as the user waits for each.
void Refreshes(benchmark::State& state, bool throughHelper) {
  const LocalHostIdentity local = GetLocalHostName();
  auto sources = std::make_shared<HelperBackedSources>(std::make_shared<LinuxEndpointSource>(),
                                                       std::make_shared<LinuxProcessSource>(),
                                                       std::make_shared<PidfdTerminator>());
  if (throughHelper) {
    sources->Attach(StartHelperProcess({KALVORAN_HELPER_PROGRAM}));
  }
  ProcessRowBuilder builder(*sources);
  Inventory inventory(*sources, *sources, builder, local);
  inventory.RefreshProcessList(true);
  if (throughHelper && sources->State() != HelperState::kRunning) {
    state.SkipWithError("the helper did not answer");
    return;
  }
  std::size_t rows = 0;
  for (auto _ : state) {
    rows = inventory.RefreshProcessList(true).processes.rows.size();
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_RefreshInProcess(benchmark::State& state) {
  Refreshes(state, false);
}
BENCHMARK(BM_RefreshInProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RefreshThroughHelper(benchmark::State& state) {
  Refreshes(state, true);
}
BENCHMARK(BM_RefreshThroughHelper)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kalvoran::bench

int main(int argc, char** argv) {
  kalvoran::bench::RegisterReferenceBenchmarks(false);
  return kalvoran::bench::RunBenchmarksUnderLoad(argc, argv);
}
