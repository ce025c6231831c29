// The helper's snapshot as it crosses the socket, without the socket: encoding and decoding a
// busy machine's tables and processes, the part of a refresh through the helper that grows with
// every socket and every process.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <string>

#include "privileged/helper_messages.h"

namespace kalvoran::bench {
namespace {

constexpr uint32_t kProcesses = 1000;
constexpr uint32_t kTcpRows = 20000;
constexpr uint32_t kUdpRows = 500;

HelperSnapshot BusySnapshot() {
  HelperSnapshot snapshot;
  snapshot.processIds.emplace();
  for (uint32_t pid = 1; pid <= kProcesses; ++pid) {
    snapshot.processIds->push_back(pid);
    HelperProcessFacts facts;
    facts.pid = pid;
    facts.probe = {ProcessPresence::kReadable, {1000u + pid, 77u * pid}};
    facts.path = ProgramPath{"/usr/lib/program-" + std::to_string(pid), false};
    facts.baseName = "program-" + std::to_string(pid);
    facts.userName = "user";
    facts.sessionId = 3;
    facts.fileDate = "01-02-2024";
    snapshot.processes.push_back(std::move(facts));
  }
  // Every eighth row IPv6, every row with byte counts as the kernel's own listing gives them.
  for (uint32_t i = 0; i < kTcpRows; ++i) {
    TcpRow row;
    row.state = kTcpEstablished;
    row.localPort = htons(static_cast<uint16_t>(1024 + i % 60000));
    row.remotePort = htons(443);
    row.owningPid = 1 + i % kProcesses;
    row.inode = 100000u + i;
    row.cookie = 0x1000'0000'0000ULL + i;
    row.traffic = SocketTraffic{i * 1000ULL, i * 3000ULL};
    if (i % 8 == 0) {
      row.family = IpFamily::kIpv6;
      row.localAddr6.bytes[15] = 1;
      row.remoteAddr6.bytes[15] = static_cast<uint8_t>(i);
    } else {
      row.localAddr = htonl(0x7F000001u);
      row.remoteAddr = htonl(0x7F000000u + i % 250 + 2);
    }
    snapshot.tcp.rows.push_back(row);
  }
  for (uint32_t i = 0; i < kUdpRows; ++i) {
    UdpRow row;
    row.localPort = htons(static_cast<uint16_t>(5000 + i));
    row.owningPid = 1 + i % kProcesses;
    row.inode = 500000u + i;
    snapshot.udp.rows.push_back(row);
  }
  return snapshot;
}

void BM_SnapshotEncodeDecode(benchmark::State& state) {
  const HelperSnapshot snapshot = BusySnapshot();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string encoded = EncodeSnapshot(snapshot);
    std::string error;
    const std::optional<HelperSnapshot> decoded = DecodeSnapshot(encoded, error);
    if (!decoded) {
      state.SkipWithError(error.c_str());
      return;
    }
    benchmark::DoNotOptimize(decoded->tcp.rows.data());
    bytes = encoded.size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SnapshotEncodeDecode)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kalvoran::bench

BENCHMARK_MAIN();
