// The headless export of the whole machine against `ss -tunap`, side by side on one generated
// load: wall time per run, and the export's peak resident memory and CPU time as counters.
// Every format runs in the same process under the same load, so the formats for scripts compare
// with the XML report directly.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "socket_load.h"

namespace kalvoran::bench {
namespace {

void ExportAllNumeric(benchmark::State& state, const std::string& extension,
                      const std::vector<std::string>& extraArguments) {
  const std::string report = (std::filesystem::temp_directory_path() /
                              ("kalvoran-bench-" + std::to_string(::getpid()) + extension))
                                 .string();
  std::vector<std::string> argv = {KALVORAN_PROGRAM, "--export", report, "--all", "-n"};
  argv.insert(argv.end(), extraArguments.begin(), extraArguments.end());
  long peakKib = 0;
  double cpuSeconds = 0.0;
  for (auto _ : state) {
    const ChildRun run = RunQuietly(argv);
    if (run.status != 0) {
      state.SkipWithError("kalvoran --export failed");
      break;
    }
    peakKib = std::max(peakKib, run.peakKib);
    cpuSeconds += run.cpuSeconds;
  }
  state.counters["peak_MiB"] = static_cast<double>(peakKib) / 1024.0;
  state.counters["cpu_ms"] = 1000.0 * cpuSeconds / static_cast<double>(state.iterations());
  std::filesystem::remove(report);
}

void BM_ExportXmlAllNumeric(benchmark::State& state) {
  ExportAllNumeric(state, ".xml", {});
}
BENCHMARK(BM_ExportXmlAllNumeric)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportJsonAllNumeric(benchmark::State& state) {
  ExportAllNumeric(state, ".json", {});
}
BENCHMARK(BM_ExportJsonAllNumeric)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportCsvAllNumeric(benchmark::State& state) {
  ExportAllNumeric(state, ".csv", {});
}
BENCHMARK(BM_ExportCsvAllNumeric)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportCsvSocketsAllNumeric(benchmark::State& state) {
  ExportAllNumeric(state, ".csv", {"--sockets"});
}
BENCHMARK(BM_ExportCsvSocketsAllNumeric)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportOpenMetricsAllNumeric(benchmark::State& state) {
  ExportAllNumeric(state, ".prom", {});
}
BENCHMARK(BM_ExportOpenMetricsAllNumeric)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kalvoran::bench

int main(int argc, char** argv) {
  kalvoran::bench::RegisterReferenceBenchmarks(false);
  return kalvoran::bench::RunBenchmarksUnderLoad(argc, argv);
}
