// The headless export of the whole machine in every format against `ss -tunap`, on one
// generated load.
//
// The commands take turns: each round runs every command once, one after another, and each
// round starts one command later than the round before, so over the rounds every command holds
// every place in the order equally often. Whatever drifts while the benchmark runs (other work
// on the machine, time-wait rows others leave in the kernel's table, the page cache) reaches
// every command alike, and none of them always runs first or last. A ratio is taken within each
// round, from runs a second or so apart, and the median of those ratios is reported with the
// median time of each command.
//
// Counters per command: `<name>_ms` (median wall time), `<name>_cpu_ms` (median user+system
// time: steadier on a busy machine), `<name>_peak_MiB` (largest peak resident memory). Ratios:
// `xml_per_ss`, and `<format>_per_xml` for every format for scripts, each also of the CPU times
// (`..._cpu`). `time_wait` is the median number of time-wait rows in the kernel's table at the
// start of a round.
//
// KALVORAN_BENCH_ROUNDS sets the number of rounds (default 12, twice every order).
// KALVORAN_BENCH_BASELINE names an older build of the program: its XML and JSON exports join the
// rounds as `base_xml` and `base_json`, and `xml_per_base_xml` and `json_per_base_json` compare
// the two builds run side by side (16 rounds give every order twice).
//
// The time-wait rows the figures depend on come from the load itself (a tenth of its sockets,
// gone a minute after it starts) and from whatever else runs on the machine; the exports make
// none. (A network namespace of the benchmark's own would not shut the others out: the export
// reads every namespace a process uses, `ss` only its own.)

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "socket_load.h"

namespace kalvoran::bench {
namespace {

struct Contender {
  Contender(std::string name, std::vector<std::string> argv)
      : name(std::move(name)), argv(std::move(argv)) {}

  std::string name;
  std::vector<std::string> argv;
  std::vector<double> wallMs;
  std::vector<double> cpuMs;
  long peakKib = 0;
};

std::string ReportPath(const std::string& extension) {
  return (std::filesystem::temp_directory_path() /
          ("kalvoran-bench-" + std::to_string(::getpid()) + extension))
      .string();
}

Contender Export(const std::string& name, const std::string& extension,
                 const std::vector<std::string>& extraArguments = {},
                 const std::string& program = KALVORAN_PROGRAM) {
  Contender contender(name, {program, "--export", ReportPath(extension), "--all", "-n"});
  contender.argv.insert(contender.argv.end(), extraArguments.begin(), extraArguments.end());
  return contender;
}

double Median(std::vector<double> values) {
  if (values.empty()) {
    return 0.0;
  }
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  if (values.size() % 2 != 0) {
    return *middle;
  }
  return (*middle + *std::max_element(values.begin(), middle)) / 2.0;
}

// The per-round ratio of two commands' times (wall or CPU), as a median over the rounds.
double MedianRatio(const Contender& numerator, const Contender& denominator,
                   std::vector<double> Contender::*times = &Contender::wallMs) {
  std::vector<double> ratios;
  for (std::size_t round = 0; round < (numerator.*times).size(); ++round) {
    ratios.push_back((numerator.*times)[round] / (denominator.*times)[round]);
  }
  return Median(ratios);
}

int Rounds() {
  const char* rounds = std::getenv("KALVORAN_BENCH_ROUNDS");
  return rounds != nullptr && std::atoi(rounds) > 0 ? std::atoi(rounds) : 12;
}

void BM_ExportRounds(benchmark::State& state) {
  std::vector<Contender> contenders = {
      Export("xml", ".xml"),          Export("json", ".json"),
      Export("csv", ".csv"),          Export("csv_sockets", ".sockets.csv", {"--sockets"}),
      Export("openmetrics", ".prom"), Contender("ss", {"ss", "-tunap"}),
  };
  if (const char* baseline = std::getenv("KALVORAN_BENCH_BASELINE")) {
    contenders.push_back(Export("base_xml", ".base.xml", {}, baseline));
    contenders.push_back(Export("base_json", ".base.json", {}, baseline));
  }
  std::vector<double> timeWait;
  std::size_t start = 0;
  bool failed = false;
  for (auto _ : state) {
    timeWait.push_back(TimeWaitRows());
    for (std::size_t turn = 0; turn < contenders.size(); ++turn) {
      Contender& contender = contenders[(start + turn) % contenders.size()];
      const auto began = std::chrono::steady_clock::now();
      const ChildRun run = RunQuietly(contender.argv);
      const std::chrono::duration<double, std::milli> wall =
          std::chrono::steady_clock::now() - began;
      if (run.status != 0) {
        state.SkipWithError((contender.name + " failed").c_str());
        failed = true;
        break;
      }
      contender.wallMs.push_back(wall.count());
      contender.cpuMs.push_back(1000.0 * run.cpuSeconds);
      contender.peakKib = std::max(contender.peakKib, run.peakKib);
    }
    if (failed) {
      break;
    }
    start = (start + 1) % contenders.size();
  }
  if (failed) {
    return;
  }
  const auto named = [&contenders](const std::string& name) -> const Contender& {
    return *std::find_if(contenders.begin(), contenders.end(),
                         [&name](const Contender& contender) { return contender.name == name; });
  };
  for (const Contender& contender : contenders) {
    state.counters[contender.name + "_ms"] = Median(contender.wallMs);
    state.counters[contender.name + "_cpu_ms"] = Median(contender.cpuMs);
    if (contender.name != "ss") {
      state.counters[contender.name + "_peak_MiB"] = static_cast<double>(contender.peakKib) / 1024;
      std::filesystem::remove(contender.argv[2]);
    }
  }
  const auto ratio = [&](const std::string& numerator, const std::string& denominator) {
    const std::string name = numerator + "_per_" + denominator;
    state.counters[name] = MedianRatio(named(numerator), named(denominator));
    state.counters[name + "_cpu"] =
        MedianRatio(named(numerator), named(denominator), &Contender::cpuMs);
  };
  ratio("xml", "ss");
  for (const char* format : {"json", "csv", "csv_sockets", "openmetrics"}) {
    ratio(format, "xml");
  }
  if (contenders.size() > 6) {
    ratio("xml", "base_xml");
    ratio("json", "base_json");
  }
  state.counters["time_wait"] = Median(timeWait);
}
BENCHMARK(BM_ExportRounds)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(Rounds());

}  // namespace
}  // namespace kalvoran::bench

int main(int argc, char** argv) {
  return kalvoran::bench::RunBenchmarksUnderLoad(argc, argv);
}
