// Cost of building the process table's rows, against the owner-annotated endpoint fetch that
// every refresh pays anyway, on a load of 500 packaged processes holding 20 sockets each.
//
//   process_rows_bench                 runs the benchmarks
//   process_rows_bench --fresh-rows    (internal) builds the rows once in this new process and
//                                      prints the seconds it took and the row count

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "inventory/port_stats.h"
#include "inventory/process_rows.h"
#include "platform/linux/linux_endpoint_source.h"
#include "platform/linux/linux_process_source.h"
#include "sysutil/unique_fd.h"

extern char** environ;

namespace kalvoran {
namespace {

constexpr int kLoadProcesses = 500;
constexpr int kSocketsPerProcess = 20;
constexpr const char* kLoadProgram = "/usr/bin/sleep";

UniqueFd LoopbackSocket(bool tcp) {
  UniqueFd fd(::socket(AF_INET, tcp ? SOCK_STREAM : SOCK_DGRAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      (tcp && ::listen(fd.Get(), 4) != 0)) {
    return UniqueFd();
  }
  return fd;
}

// kLoadProcesses copies of a packaged program, each holding its own kSocketsPerProcess loopback
// sockets (half TCP listeners, half UDP), ended with the benchmark.
class Load {
 public:
  Load() {
    for (int i = 0; i < kLoadProcesses; ++i) {
      // Inherited through exec on purpose: the sockets must belong to the program.
      std::vector<UniqueFd> sockets;
      for (int s = 0; s < kSocketsPerProcess; ++s) {
        sockets.push_back(LoopbackSocket(s % 2 == 0));
      }
      char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("3600"), nullptr};
      pid_t pid = 0;
      if (::posix_spawn(&pid, kLoadProgram, nullptr, nullptr, argv, environ) == 0) {
        children_.push_back(pid);
      }
    }
    // Ready once every child runs the program itself.
    for (const pid_t pid : children_) {
      const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
      for (int attempt = 0; attempt < 1000; ++attempt) {
        std::error_code error;
        if (std::filesystem::read_symlink(exe, error) == kLoadProgram) {
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
  }
  Load(const Load&) = delete;
  Load& operator=(const Load&) = delete;
  ~Load() {
    for (const pid_t pid : children_) {
      ::kill(pid, SIGKILL);
    }
    for (const pid_t pid : children_) {
      ::waitpid(pid, nullptr, 0);
    }
  }

 private:
  std::vector<pid_t> children_;
};

PortStatsTable CurrentStats() {
  LinuxEndpointSource endpoints;
  PortStatsTable stats;
  BuildProcessPortStats(*endpoints.Begin(OwnerScope::AllProcesses()), stats);
  return stats;
}

// One refresh's worth of rows: the network processes, as the default filter shows them.
std::size_t BuildRows(ProcessSource& source, ProcessRowBuilder& builder,
                      const PortStatsTable& stats) {
  const std::vector<uint32_t> pids = source.RunningProcessIds().value_or(std::vector<uint32_t>());
  const std::vector<ProcessRow> rows = builder.BuildRows(pids, stats, false);
  benchmark::DoNotOptimize(rows.data());
  builder.SweepCache(pids);
  return rows.size();
}

void BM_OwnerAnnotatedFetch(benchmark::State& state) {
  LinuxEndpointSource endpoints;
  for (auto _ : state) {
    const auto fetch = endpoints.Begin(OwnerScope::AllProcesses());
    const TcpTable tcp = fetch->FetchTcpTable();
    const UdpTable udp = fetch->FetchUdpTable();
    benchmark::DoNotOptimize(tcp.rows.data());
    benchmark::DoNotOptimize(udp.rows.data());
    state.counters["rows"] = static_cast<double>(tcp.rows.size() + udp.rows.size());
  }
}
BENCHMARK(BM_OwnerAnnotatedFetch)->Unit(benchmark::kMillisecond);

void BM_ProcessRowsWarm(benchmark::State& state) {
  const PortStatsTable stats = CurrentStats();
  LinuxProcessSource source;
  ProcessRowBuilder builder(source);
  BuildRows(source, builder, stats);
  for (auto _ : state) {
    state.counters["rows"] = static_cast<double>(BuildRows(source, builder, stats));
  }
}
BENCHMARK(BM_ProcessRowsWarm)->Unit(benchmark::kMillisecond);

// A new process builds its first rows: new caches, the package index read from disk.
void BM_ProcessRowsFreshProcess(benchmark::State& state) {
  {
    // Leaves a current package index on disk.
    LinuxProcessSource source;
    ProcessRowBuilder builder(source);
    BuildRows(source, builder, CurrentStats());
  }
  std::string self = std::filesystem::read_symlink("/proc/self/exe");
  for (auto _ : state) {
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
      state.SkipWithError("pipe failed");
      return;
    }
    UniqueFd readEnd(output[0]);
    UniqueFd writeEnd(output[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), STDOUT_FILENO);
    char* argv[] = {self.data(), const_cast<char*>("--fresh-rows"), nullptr};
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    writeEnd.Reset();
    if (spawned != 0) {
      state.SkipWithError("spawn failed");
      return;
    }
    std::string answer;
    char buffer[128];
    for (ssize_t got; (got = ::read(readEnd.Get(), buffer, sizeof buffer)) > 0;) {
      answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::waitpid(child, nullptr, 0);
    double seconds = 0;
    unsigned long rows = 0;
    if (std::sscanf(answer.c_str(), "%lf %lu", &seconds, &rows) != 2) {
      state.SkipWithError("no answer from the fresh process");
      return;
    }
    state.SetIterationTime(seconds);
    state.counters["rows"] = static_cast<double>(rows);
  }
}
BENCHMARK(BM_ProcessRowsFreshProcess)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

int FreshRows() {
  const PortStatsTable stats = CurrentStats();
  const auto start = std::chrono::steady_clock::now();
  LinuxProcessSource source;
  ProcessRowBuilder builder(source);
  const std::size_t rows = BuildRows(source, builder, stats);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%.9f %zu\n", took.count(), rows);
  return source.PackageIndexOrigin() == DpkgDatabase::IndexOrigin::kDiskCache ? 0 : 1;
}

}  // namespace
}  // namespace kalvoran

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--fresh-rows") {
    return kalvoran::FreshRows();
  }
  // The package index goes to a private cache, not the user's.
  char cache[] = "/tmp/kalvoran-bench-XXXXXX";
  if (::mkdtemp(cache) == nullptr) {
    return 1;
  }
  ::setenv("XDG_CACHE_HOME", cache, 1);
  int result = 0;
  {
    const kalvoran::Load load;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
      result = 1;
    } else {
      benchmark::RunSpecifiedBenchmarks();
      benchmark::Shutdown();
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(cache, ignored);
  return result;
}
