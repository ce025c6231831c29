#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kalvoran::bench {

// Runs the load generator for the life of this object: N processes holding M loopback sockets
// each, the given percentage of them IPv6, and the churn percentage of them replaced every
// second (each process replacing churnEvery seconds' worth at once, every churnEvery seconds).
// The constructor returns once every process is set up. A launcher (such as
// `ip netns exec NAME`) runs the generator through it. A load in this network namespace first
// waits, at most a minute, for the time-wait rows earlier loads left to go: every listing pays
// for each row, so a benchmark run right after another would measure the other's leftovers.
class SocketLoad {
 public:
  SocketLoad(int processes, int socketsPerProcess, int maxSeconds, int ipv6Percent = 0,
             int churnPercent = 0, int churnEvery = 1,
             const std::vector<std::string>& launcher = {});
  SocketLoad(const SocketLoad&) = delete;
  SocketLoad& operator=(const SocketLoad&) = delete;
  ~SocketLoad();

 private:
  pid_t generator_ = -1;
};

// Time-wait rows of both families in this network namespace, as /proc/net/sockstat counts them.
double TimeWaitRows();

// Load size from KALVORAN_BENCH_PROCESSES / KALVORAN_BENCH_SOCKETS, else 500 x 20; the IPv6
// share in percent from KALVORAN_BENCH_V6, else 0.
int LoadProcesses();
int LoadSockets();
int LoadIpv6Percent();

struct ChildRun {
  int status = -1;
  long peakKib = 0;         // the child's peak resident memory
  double cpuSeconds = 0.0;  // the child's user and system time: on a machine others load, a
                            // steadier figure than the wall time
};

// The user and system time of this process so far, every thread's: on a busy machine a steadier
// figure of what an operation costs than its wall time.
double ProcessCpuSeconds();

// Runs a program (no shell) with its output thrown away and waits for it.
ChildRun RunQuietly(const std::vector<std::string>& argv);

// The bare cost of finding owners: readdir and readlink over every /proc/*/fd entry, nothing
// else. Returns the number of links read.
long BareFdScan();

// Registers what every benchmark is compared with: `ss -tunap` and, when asked, the bare owner
// scan.
void RegisterReferenceBenchmarks(bool withBareFdScan);

// Starts the socket load, then runs the registered benchmarks; the body of every main().
int RunBenchmarksUnderLoad(int argc, char** argv);

}  // namespace kalvoran::bench
