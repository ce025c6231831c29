// The headless export of the whole machine against `ss -tunap`, side by side on one generated
// load: wall time per run, and the export's peak resident memory as a counter.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "socket_load.h"

namespace kalvoran::bench {
namespace {

void BM_ExportXmlAllNumeric(benchmark::State& state) {
  const std::string report = (std::filesystem::temp_directory_path() /
                              ("kalvoran-bench-" + std::to_string(::getpid()) + ".xml"))
                                 .string();
  long peakKib = 0;
  for (auto _ : state) {
    const ChildRun run = RunQuietly({KALVORAN_PROGRAM, "--export", report, "--all", "-n"});
    if (run.status != 0) {
      state.SkipWithError("kalvoran --export failed");
      break;
    }
    peakKib = std::max(peakKib, run.peakKib);
  }
  state.counters["peak_MiB"] = static_cast<double>(peakKib) / 1024.0;
  std::filesystem::remove(report);
}
BENCHMARK(BM_ExportXmlAllNumeric)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kalvoran::bench

int main(int argc, char** argv) {
  kalvoran::bench::RegisterReferenceBenchmarks(false);
  return kalvoran::bench::RunBenchmarksUnderLoad(argc, argv);
}
