// The writers alone, in memory, on the lists of 500 processes holding 20 sockets each: the XML
// report (process list and one process's detail) against the formats for scripts (every socket).
// The whole-program comparison under a real load is export_bench.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <ostream>
#include <streambuf>
#include <string>

#include "reports/csv_report.h"
#include "reports/json_report.h"
#include "reports/machine_report.h"
#include "reports/openmetrics_report.h"
#include "reports/report_snapshot.h"
#include "reports/xml_report.h"

namespace kalvoran {
namespace {

// 500 times 20 gives 10,000 sockets. The port and inode sums in Sockets() are built on these two
// figures, so raising either moves the top port nearer to 65535.
constexpr int kProcesses = 500;
constexpr int kSocketsPerProcess = 20;

// Pids run from 1000 to 1499, the same numbers Sockets() writes as owners; change one and the
// sockets no longer belong to a listed process.
ProcessTable ProcessList() {
  ProcessTable table = MakeProcessRowTable();
  for (int i = 0; i < kProcesses; ++i) {
    const auto pid = static_cast<uint32_t>(1000 + i);
    // The reference holds only until the next emplace_back, which may move the rows, so each row
    // is filled within its own pass.
    ProcessFacts& facts = table.rows.emplace_back().facts;
    facts.name = "load-generator-" + std::to_string(i);
    facts.pid = pid;
    facts.sessionId = 3;
    // Ten and ten agree with the even and odd halves of the 20 sockets per process. They are
    // literals and do not follow kSocketsPerProcess.
    facts.tcpCount = 10;
    facts.connectionCount = 10;
    facts.company = "Debian Maintainers";
    facts.userName = "user";
    facts.description = "socket load for benchmarks";
    facts.fileDate = CalendarDay{2026, 12, 15};
    facts.path = "/usr/lib/kalvoran/load-generator";
  }
  // Row 0 is pid 1000, whose ports 20000 to 20019 are the ones Snapshot() lists as detail.
  table.selectedRow = 0;
  return table;
}

TcpTable Sockets() {
  TcpTable tcp;
  for (int i = 0; i < kProcesses; ++i) {
    for (int s = 0; s < kSocketsPerProcess; ++s) {
      TcpRow row;
      // Even sockets listen and have a zero remote end; odd ones are established and get a
      // loopback peer.
      row.state = s % 2 == 0 ? kTcpListen : kTcpEstablished;
      row.localAddr = htonl(0x7F000001);
      // Each socket gets a port of its own: process 2, socket 3 has 20000 + 2 * 20 + 3 = 20043.
      // The last is 29999, which still fits in 16 bits. Ports and addresses are stored in network
      // byte order.
      row.localPort = htons(static_cast<uint16_t>(20000 + i * kSocketsPerProcess + s));
      row.remoteAddr = s % 2 == 0 ? 0 : htonl(0x7F000001);
      row.remotePort = s % 2 == 0 ? 0 : htons(static_cast<uint16_t>(40000 + s));
      row.owningPid = static_cast<uint32_t>(1000 + i);
      row.inode = static_cast<uint64_t>(100000 + i * kSocketsPerProcess + s);
      tcp.rows.push_back(row);
    }
  }
  return tcp;
}

// The UDP table is empty, and the host facts and duration are fixed, so the input is the same in
// every run.
MachineReport Report(const ProcessTable& processes, const TcpTable& tcp) {
  return BuildMachineReport(processes, tcp, UdpTable{},
                            HostFacts{"bench", "Linux 6.1.0", "x86_64", "2026-12-15T19:00:00Z"},
                            std::chrono::milliseconds(300));
}

MachineReport Report() {
  return Report(ProcessList(), Sockets());
}

ReportSnapshot Snapshot() {
  ReportSnapshot snapshot;
  snapshot.processes = ProcessList();
  for (int s = 0; s < kSocketsPerProcess; ++s) {
    snapshot.ports.rows.push_back({std::to_string(20000 + s), "TCP"});
    snapshot.connections.rows.push_back({"127.0.0.1", std::to_string(20000 + s), "127.0.0.1",
                                         "localhost", std::to_string(40000 + s), "Established"});
  }
  return snapshot;
}

// Counts the bytes and drops them, as a file's stream takes them a buffer at a time: a string
// stream would add the cost of growing one large text, which the program never pays.
class CountingBuffer final : public std::streambuf {
 public:
  std::size_t Count() const { return count_; }

 protected:
  // No put area is ever set, so whole blocks arrive here. Returning the full size tells the stream
  // that all was taken; a smaller figure would mark it bad.
  std::streamsize xsputn(const char*, std::streamsize size) override {
    count_ += static_cast<std::size_t>(size);
    return size;
  }
  // Single characters come here, again for want of a put area. An eof argument carries no
  // character and is not counted; not_eof turns it into another value, because returning eof would
  // mean failure.
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      ++count_;
    }
    return traits_type::not_eof(c);
  }

 private:
  std::size_t count_ = 0;
};

// A new buffer for each iteration starts the count at zero, so the KiB counter shows the size of
// one report, not the sum: 2048 bytes show as 2.
template <typename Write>
void Measure(benchmark::State& state, Write write) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    CountingBuffer buffer;
    std::ostream out(&buffer);
    write(out);
    bytes = buffer.Count();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["KiB"] = static_cast<double>(bytes) / 1024.0;
}

// The snapshot is built before the timed loop, so only the writing is measured.
void BM_WriteXml(benchmark::State& state) {
  const ReportSnapshot snapshot = Snapshot();
  Measure(state, [&](std::ostream& out) { WriteXmlReport(out, snapshot, XmlReportContext{}); });
}
BENCHMARK(BM_WriteXml)->Unit(benchmark::kMillisecond);

// The two tables are made once. The report is a temporary, so its destruction is timed along with
// its building.
void BM_BuildMachineReport(benchmark::State& state) {
  const ProcessTable processes = ProcessList();
  const TcpTable tcp = Sockets();
  for (auto _ : state) {
    benchmark::DoNotOptimize(Report(processes, tcp));
  }
}
BENCHMARK(BM_BuildMachineReport)->Unit(benchmark::kMillisecond);

void BM_WriteJson(benchmark::State& state) {
  const MachineReport report = Report();
  Measure(state, [&](std::ostream& out) { WriteJsonReport(out, report); });
}
BENCHMARK(BM_WriteJson)->Unit(benchmark::kMillisecond);

void BM_WriteCsvSockets(benchmark::State& state) {
  const MachineReport report = Report();
  Measure(state, [&](std::ostream& out) { WriteCsvReport(out, report, true); });
}
BENCHMARK(BM_WriteCsvSockets)->Unit(benchmark::kMillisecond);

void BM_WriteOpenMetrics(benchmark::State& state) {
  const MachineReport report = Report();
  Measure(state, [&](std::ostream& out) { WriteOpenMetricsReport(out, report); });
}
BENCHMARK(BM_WriteOpenMetrics)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kalvoran

BENCHMARK_MAIN();
