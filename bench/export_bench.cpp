// The headless export of the whole machine against `ss -tunap`, side by side on one generated
// load: wall time per run, and the export's peak resident memory as a counter.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "socket_load.h"

extern char** environ;

namespace kalvoran::bench {
namespace {

struct ChildRun {
  int status = -1;
  long peakKib = 0;
};

// Runs a program (no shell) with its output thrown away; its exit status and peak memory.
ChildRun RunMeasured(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = -1;
  const int error = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ChildRun run;
  if (error != 0) {
    return run;
  }
  rusage usage{};
  ::wait4(child, &run.status, 0, &usage);
  run.peakKib = usage.ru_maxrss;
  return run;
}

void BM_SsTunap(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(RunMeasured({"ss", "-tunap"}));
  }
}
BENCHMARK(BM_SsTunap)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportXmlAllNumeric(benchmark::State& state) {
  const std::string report = (std::filesystem::temp_directory_path() /
                              ("kalvoran-bench-" + std::to_string(::getpid()) + ".xml"))
                                 .string();
  long peakKib = 0;
  for (auto _ : state) {
    const ChildRun run = RunMeasured({KALVORAN_PROGRAM, "--export", report, "--all", "-n"});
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
  benchmark::Initialize(&argc, argv);
  const kalvoran::bench::SocketLoad load(kalvoran::bench::LoadProcesses(),
                                         kalvoran::bench::LoadSockets(), 600);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
