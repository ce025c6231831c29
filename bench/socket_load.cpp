/*
 * Puts a generated socket load on the machine and measures CPU time under it, for this process or
 * for one child. RunBenchmarksUnderLoad holds a SocketLoad while the registered benchmarks run;
 * its constructor starts the generator and blocks on a pipe until the generator writes, and its
 * destructor stops it. The reference benchmarks must be registered before that call. They take the
 * cost of ss from the child's own usage and that of the bare scan from this process's.
 */
#include "socket_load.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

// Both spawns pass this on, so the children get this process's environment.
extern char** environ;

namespace kalvoran::bench {
namespace {

// Only an unset variable gives the fallback. A set one goes through atoi, so text without a
// leading number counts as 0.
int EnvOr(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atoi(value) : fallback;
}

// The pointers lead into the strings of args, so args must outlive the result and stay unchanged
// while it is in use. The null at the end is what exec needs to find the end of the list.
std::vector<char*> Argv(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  return argv;
}

// The kernel keeps a time-wait row for a minute; a few rows of the machine's own may stay.
void WaitForTimeWaitRowsToGo() {
  constexpr double kFew = 100;
  // A little over the minute a row lasts, so rows present at the start have time to go; the limit
  // ends the wait when other programs keep making new ones.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(65);
  if (const double left = TimeWaitRows(); left > kFew) {
    std::fprintf(stderr, "waiting for %.0f time-wait rows left by earlier loads to go\n", left);
  }
  while (TimeWaitRows() > kFew && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
}

}  // namespace

int LoadProcesses() {
  return EnvOr("KALVORAN_BENCH_PROCESSES", 500);
}
int LoadSockets() {
  return EnvOr("KALVORAN_BENCH_SOCKETS", 20);
}
int LoadIpv6Percent() {
  return EnvOr("KALVORAN_BENCH_V6", 0);
}

// In a line such as "TCP: inuse 5 orphan 0 tw 12 alloc 8" the word after "tw" is the count, here
// 12. An unreadable file gives 0, which the wait above takes as nothing to wait for.
double TimeWaitRows() {
  std::ifstream sockstat("/proc/net/sockstat");
  std::string line;
  while (std::getline(sockstat, line)) {
    if (line.rfind("TCP:", 0) != 0) {
      continue;
    }
    std::istringstream fields(line);
    std::string field;
    while (fields >> field) {
      if (field == "tw" && fields >> field) {
        return std::atof(field.c_str());
      }
    }
  }
  return 0.0;
}

SocketLoad::SocketLoad(int processes, int socketsPerProcess, int maxSeconds, int ipv6Percent,
                       int churnPercent, int churnEvery, const std::vector<std::string>& launcher) {
  // With a launcher the sockets may live in another network namespace, where the rows counted here
  // would say nothing.
  if (launcher.empty()) {
    WaitForTimeWaitRowsToGo();
  }
  int readyPipe[2];
  // Close-on-exec keeps both pipe ends out of the generator; the copy that dup2 puts on its
  // standard output loses the flag and stays open.
  if (::pipe2(readyPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> args = {KALVORAN_LOAD_GENERATOR,           "--v6",
                                   std::to_string(ipv6Percent),       "--churn",
                                   std::to_string(churnPercent),      "--churn-every",
                                   std::to_string(churnEvery),        std::to_string(processes),
                                   std::to_string(socketsPerProcess), std::to_string(maxSeconds)};
  args.insert(args.begin(), launcher.begin(), launcher.end());
  // The pointers are taken only after the launcher's words are in place, since the insertion moves
  // the strings.
  std::vector<char*> argv = Argv(args);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, readyPipe[1], STDOUT_FILENO);
  const int error = ::posix_spawnp(&generator_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(readyPipe[1]);
  if (error != 0) {
    ::close(readyPipe[0]);
    throw std::runtime_error("cannot start the load generator");
  }
  char line[16] = {};
  // What arrives does not matter, only that something does. This side's write end is already
  // closed, so a generator that exits without a word gives 0 here instead of a wait without end.
  const ssize_t got = ::read(readyPipe[0], line, sizeof line - 1);
  ::close(readyPipe[0]);
  if (got <= 0) {
    throw std::runtime_error("the load generator failed");
  }
}

SocketLoad::~SocketLoad() {
  // The check matters: kill with -1 would signal every process this one may signal. Waiting
  // afterwards reaps the child.
  if (generator_ > 0) {
    ::kill(generator_, SIGTERM);
    ::waitpid(generator_, nullptr, 0);
  }
}

// RUSAGE_SELF leaves children out, so a program that was run must be charged through ChildRun
// instead.
double ProcessCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The command is copied because posix_spawnp wants writable char pointers.
ChildRun RunQuietly(const std::vector<std::string>& command) {
  std::vector<std::string> args = command;
  std::vector<char*> argv = Argv(args);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = -1;
  const int error = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ChildRun run;
  if (error != 0) {
    // A program that could not be started keeps the status of -1 and zero figures.
    return run;
  }
  // wait4 gives the usage of this child alone, where RUSAGE_CHILDREN would add up all those waited
  // for so far.
  rusage usage{};
  ::wait4(child, &run.status, 0, &usage);
  run.peakKib = usage.ru_maxrss;
  run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return run;
}

long BareFdScan() {
  long links = 0;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) {
    return 0;
  }
  while (const dirent* process = ::readdir(proc)) {
    // Names that start with a digit are pids. This also skips "self", which would count this
    // process twice.
    if (process->d_name[0] < '0' || process->d_name[0] > '9') {
      continue;
    }
    const std::string fdPath = std::string("/proc/") + process->d_name + "/fd";
    DIR* fds = ::opendir(fdPath.c_str());
    // The process may have ended since it was listed, or its descriptors may be closed to this
    // user; it is passed over.
    if (fds == nullptr) {
      continue;
    }
    char target[256];
    while (const dirent* fd = ::readdir(fds)) {
      if (fd->d_name[0] == '.') {
        continue;
      }
      // The name is resolved against the open directory, so no path is built for each entry. Only
      // success counts, so the target needs no terminator.
      if (::readlinkat(::dirfd(fds), fd->d_name, target, sizeof target) > 0) {
        ++links;
      }
    }
    ::closedir(fds);
  }
  ::closedir(proc);
  return links;
}

void RegisterReferenceBenchmarks(bool withBareFdScan) {
  // Real time is used because the work happens in a child, which this thread's CPU time would
  // miss.
  benchmark::RegisterBenchmark("BM_SsTunap",
                               [](benchmark::State& state) {
                                 double cpuSeconds = 0.0;
                                 for (auto _ : state) {
                                   cpuSeconds += RunQuietly({"ss", "-tunap"}).cpuSeconds;
                                 }
                                 state.counters["cpu_ms"] =
                                     1000.0 * cpuSeconds / static_cast<double>(state.iterations());
                               })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  if (withBareFdScan) {
    benchmark::RegisterBenchmark("BM_BareFdScan",
                                 [](benchmark::State& state) {
                                   const double cpuBefore = ProcessCpuSeconds();
                                   for (auto _ : state) {
                                     benchmark::DoNotOptimize(BareFdScan());
                                   }
                                   state.counters["cpu_ms"] =
                                       1000.0 * (ProcessCpuSeconds() - cpuBefore) /
                                       static_cast<double>(state.iterations());
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
}

int RunBenchmarksUnderLoad(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The load is a local of this function, so it stays up for the whole run and is stopped on
  // return.
  const SocketLoad load(LoadProcesses(), LoadSockets(), 600, LoadIpv6Percent());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace kalvoran::bench
