#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kalvoran::bench {

// Runs the load generator for the life of this object: N processes holding M loopback sockets
// each. The constructor returns once every process is set up.
class SocketLoad {
 public:
  SocketLoad(int processes, int socketsPerProcess, int maxSeconds);
  SocketLoad(const SocketLoad&) = delete;
  SocketLoad& operator=(const SocketLoad&) = delete;
  ~SocketLoad();

 private:
  pid_t generator_ = -1;
};

// Load size from KALVORAN_BENCH_PROCESSES / KALVORAN_BENCH_SOCKETS, else 500 x 20.
int LoadProcesses();
int LoadSockets();

// Runs a program (no shell) with its output thrown away and waits for it; returns its status.
int RunQuietly(const std::vector<std::string>& argv);

// The bare cost of finding owners: readdir and readlink over every /proc/*/fd entry, nothing
// else. Returns the number of links read.
long BareFdScan();

}  // namespace kalvoran::bench
