// The headless export of a machine whose sockets are spread over 20 network namespaces (10
// processes x 10 sockets each, as containers hold them) against the same export with all of
// those processes in the host's namespace, both beside the usual host load. Reading the
// namespaces' tables should cost little next to the owner scan both pay alike.
//
// Then what one user can make the root side pay: 1,000 processes, each in a network namespace
// of its own holding one listener, against one such namespace and against the same 1,000
// processes sharing one namespace. The thousand namespaces should cost at most twice the one.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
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

// Processes that each hold one TCP listener in a network namespace of their own, or all in the
// namespace of the first; killed and reaped at the end.
class NamespaceListeners {
 public:
  NamespaceListeners(int count, bool shared) {
    for (int i = 0; i < count; ++i) {
      if (!Start(shared && i > 0 ? sharedNamespace_ : -1)) {
        return;
      }
      if (shared && i == 0) {
        sharedNamespace_ =
            ::open(("/proc/" + std::to_string(pids_[0]) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
      }
    }
    ready_ = true;
  }
  NamespaceListeners(const NamespaceListeners&) = delete;
  NamespaceListeners& operator=(const NamespaceListeners&) = delete;
  ~NamespaceListeners() {
    for (const pid_t pid : pids_) {
      ::kill(pid, SIGKILL);
    }
    for (const pid_t pid : pids_) {
      ::waitpid(pid, nullptr, 0);
    }
    if (sharedNamespace_ >= 0) {
      ::close(sharedNamespace_);
    }
  }
  bool Ready() const { return ready_; }

 private:
  // joinFd: the namespace to join, or -1 for a new one.
  bool Start(int joinFd) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
      return false;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
      // System calls only until the pause.
      const int entered = joinFd >= 0 ? ::setns(joinFd, CLONE_NEWNET) : ::unshare(CLONE_NEWNET);
      const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in any{};
      any.sin_family = AF_INET;
      if (entered != 0 ||
          ::bind(listener, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0 ||
          ::listen(listener, 4) != 0) {
        ::_exit(1);
      }
      (void)!::write(ready[1], "L", 1);
      for (;;) {
        ::pause();
      }
    }
    ::close(ready[1]);
    char status = 0;
    const bool listening = pid > 0 && ::read(ready[0], &status, 1) == 1;
    ::close(ready[0]);
    if (pid > 0) {
      pids_.push_back(pid);
    }
    return listening;
  }

  std::vector<pid_t> pids_;
  int sharedNamespace_ = -1;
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

constexpr int kManyNamespaces = 1000;

void ExportBesideListeners(benchmark::State& state, int count, bool shared) {
  const NamespaceListeners listeners(count, shared);
  if (!listeners.Ready()) {
    state.SkipWithError("cannot make network namespaces here (unshare refused)");
    return;
  }
  TimeExport(state);
}

void BM_ExportWithOneNamespaceOfOneListener(benchmark::State& state) {
  ExportBesideListeners(state, 1, false);
}
BENCHMARK(BM_ExportWithOneNamespaceOfOneListener)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportWithAThousandListenersInOneNamespace(benchmark::State& state) {
  ExportBesideListeners(state, kManyNamespaces, true);
}
BENCHMARK(BM_ExportWithAThousandListenersInOneNamespace)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ExportWithAThousandNamespacesOfOneListener(benchmark::State& state) {
  ExportBesideListeners(state, kManyNamespaces, false);
}
BENCHMARK(BM_ExportWithAThousandNamespacesOfOneListener)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
