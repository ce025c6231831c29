#include "reports/machine_report.h"

#include <cstdio>
#include <ctime>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kalvoran {
namespace {

// Where each row of a table goes: the number of the listed process holding it, kUnattributed,
// or kLeftOut for a process the list leaves out.
constexpr uint32_t kUnattributed = 0xFFFFFFFEu;
constexpr uint32_t kLeftOut = 0xFFFFFFFFu;

template <typename Row>
std::vector<uint32_t> PlacesOf(const std::vector<Row>& rows,
                               const std::unordered_map<uint32_t, uint32_t>& indexOfPid,
                               std::vector<uint32_t>& heldCounts, std::size_t& unattributed) {
  std::vector<uint32_t> places;
  places.reserve(rows.size());
  for (const Row& row : rows) {
    if (row.owningPid == kUnknownOwner) {
      places.push_back(kUnattributed);
      ++unattributed;
    } else if (const auto found = indexOfPid.find(row.owningPid); found != indexOfPid.end()) {
      places.push_back(found->second);
      ++heldCounts[found->second];
    } else {
      places.push_back(kLeftOut);
    }
  }
  return places;
}

// Every list is sized before it is filled: the kernel's row alone can hold thousands of
// time-wait sockets, and growing a list one socket at a time moves them all again and again.
template <typename Row>
void PlaceRows(const std::vector<Row>& rows, MachineReport& report,
               std::vector<const Row*> HeldSockets::*list,
               const std::unordered_map<uint32_t, uint32_t>& indexOfPid) {
  std::vector<uint32_t> heldCounts(report.processes.size());
  std::size_t unattributed = 0;
  const std::vector<uint32_t> places = PlacesOf(rows, indexOfPid, heldCounts, unattributed);
  for (std::size_t i = 0; i < heldCounts.size(); ++i) {
    (report.processes[i].sockets.*list).reserve(heldCounts[i]);
  }
  (report.unattributedSockets.*list).reserve(unattributed);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (places[i] == kUnattributed) {
      (report.unattributedSockets.*list).push_back(&rows[i]);
    } else if (places[i] != kLeftOut) {
      (report.processes[places[i]].sockets.*list).push_back(&rows[i]);
    }
  }
}

}  // namespace

std::string_view MachineFamilyName(IpFamily family) {
  return family == IpFamily::kIpv6 ? "ipv6" : "ipv4";
}

std::string Rfc3339Utc(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm parts{};
  if (::gmtime_r(&seconds, &parts) == nullptr) {
    return {};
  }
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

std::string_view MachineStateName(uint32_t state) {
  switch (state) {
    case kTcpClosed:
      return "closed";
    case kTcpListen:
      return "listen";
    case kTcpSynSent:
      return "syn_sent";
    case kTcpSynRcvd:
      return "syn_received";
    case kTcpEstablished:
      return "established";
    case kTcpFinWait1:
      return "fin_wait_1";
    case kTcpFinWait2:
      return "fin_wait_2";
    case kTcpCloseWait:
      return "close_wait";
    case kTcpClosing:
      return "closing";
    case kTcpLastAck:
      return "last_ack";
    case kTcpTimeWait:
      return "time_wait";
    case kTcpDeleteTcb:
      return "delete_tcb";
    default:
      return "unknown";
  }
}

MachineReport BuildMachineReport(ProcessTable processes, TcpTable tcp, UdpTable udp, HostFacts host,
                                 std::chrono::duration<double> scanDuration) {
  MachineReport report;
  report.host = std::move(host);
  report.scanDuration = scanDuration;
  report.tcp = std::move(tcp);
  report.udp = std::move(udp);
  report.processes.reserve(processes.rows.size());
  std::unordered_map<uint32_t, uint32_t> indexOfPid;
  for (ProcessRow& row : processes.rows) {
    indexOfPid.emplace(row.facts.pid, static_cast<uint32_t>(report.processes.size()));
    report.processes.push_back(ReportProcess{std::move(row.facts), {}});
  }
  PlaceRows(report.tcp.rows, report, &HeldSockets::tcp, indexOfPid);
  PlaceRows(report.udp.rows, report, &HeldSockets::udp, indexOfPid);
  // A socket whose holder could not be seen (a table even root may not read) leaves the view
  // partial, whoever runs the report.
  report.host.partialView = report.host.partialView || !report.unattributedSockets.empty();
  return report;
}

}  // namespace kalvoran
