// The headless export of a machine whose sockets are spread over 20 network namespaces (10
// processes x 10 sockets each, as containers hold them) against the same export with all of
// those processes in the host's namespace, both beside the usual host load. Reading the
// namespaces' tables should cost little next to the owner scan both pay alike.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "socket_load.h"

namespace kalvoran::bench {
namespace {

constexpr int kNamespaces = 20;
constexpr int kProcessesPerNamespace = 10;
constexpr int kSocketsPerProcess = 10;
constexpr int kLoadSeconds = 900;

// Named namespaces with loopback up, deleted at the end.
class BenchNamespaces {
 public:
  BenchNamespaces() {
    for (int i = 0; i < kNamespaces; ++i) {
      const std::string name =
          "kalvoran-bench-" + std::to_string(::getpid()) + "-" + std::to_string(i);
      if (RunQuietly({"ip", "netns", "add", name}).status != 0) {
        return;
      }
      names_.push_back(name);
      if (RunQuietly({"ip", "-n", name, "link", "set", "lo", "up"}).status != 0) {
        return;
      }
    }
    ready_ = true;
  }
  BenchNamespaces(const BenchNamespaces&) = delete;
  BenchNamespaces& operator=(const BenchNamespaces&) = delete;
  ~BenchNamespaces() {
    for (const std::string& name : names_) {
      RunQuietly({"ip", "netns", "delete", name});
    }
  }
  bool Ready() const { return ready_; }
  const std::vector<std::string>& Names() const { return names_; }

 private:
  std::vector<std::string> names_;
  bool ready_ = false;
};

void TimeExport(benchmark::State& state) {
  const std::string report = (std::filesystem::temp_directory_path() /
                              ("kalvoran-bench-" + std::to_string(::getpid()) + ".xml"))
                                 .string();
  for (auto _ : state) {
    if (RunQuietly({KALVORAN_PROGRAM, "--export", report, "--all", "-n"}).status != 0) {
      state.SkipWithError("kalvoran --export failed");
      break;
    }
  }
  std::filesystem::remove(report);
}

void BM_ExportSpreadOverNamespaces(benchmark::State& state) {
  BenchNamespaces namespaces;
  if (!namespaces.Ready()) {
    state.SkipWithError("cannot make network namespaces here (ip netns add refused)");
    return;
  }
  std::vector<std::unique_ptr<SocketLoad>> loads;
  for (const std::string& name : namespaces.Names()) {
    loads.push_back(
        std::make_unique<SocketLoad>(kProcessesPerNamespace, kSocketsPerProcess, kLoadSeconds, 0, 0,
                                     1, std::vector<std::string>{"ip", "netns", "exec", name}));
  }
  TimeExport(state);
}
BENCHMARK(BM_ExportSpreadOverNamespaces)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportAllInTheHostNamespace(benchmark::State& state) {
  const SocketLoad load(kNamespaces * kProcessesPerNamespace, kSocketsPerProcess, kLoadSeconds);
  TimeExport(state);
}
BENCHMARK(BM_ExportAllInTheHostNamespace)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kalvoran::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const kalvoran::bench::SocketLoad hostLoad(kalvoran::bench::LoadProcesses(),
                                             kalvoran::bench::LoadSockets(), 900);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
