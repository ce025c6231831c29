#include "reports/machine_report.h"

#include <cstdio>
#include <ctime>
#include <unordered_map>
#include <utility>
#include <vector>

#include "inventory/process_namespaces.h"
#include "inventory/process_rows.h"

namespace kalvoran {
namespace {

std::string_view FamilyName(IpFamily family) {
  return family == IpFamily::kIpv6 ? "ipv6" : "ipv4";
}

bool AllDigits(std::string_view text) {
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

// The list marks a namespace whose sockets it could not read; scripts get the bare name, and
// the view's partial flag says that something was not seen.
std::string WithoutUnreadableMark(std::string_view cell) {
  const std::string_view mark = kUnreadableNamespaceMark;
  if (cell.ends_with(mark)) {
    cell.remove_suffix(mark.size());
  }
  return std::string(cell);
}

// The list writes file dates day first ("31-12-2025"); scripts sort and parse ISO dates.
std::optional<std::string> IsoDate(std::string_view dayFirst) {
  if (dayFirst.size() != 10 || dayFirst[2] != '-' || dayFirst[5] != '-' ||
      !AllDigits(dayFirst.substr(0, 2)) || !AllDigits(dayFirst.substr(3, 2)) ||
      !AllDigits(dayFirst.substr(6, 4))) {
    return std::nullopt;
  }
  std::string iso(dayFirst.substr(6, 4));
  iso += '-';
  iso += dayFirst.substr(3, 2);
  iso += '-';
  iso += dayFirst.substr(0, 2);
  return iso;
}

ProcessRecord RecordOf(const ProcessRow& row) {
  const auto cell = [&row](int column) -> const std::string& {
    static const std::string kEmpty;
    return static_cast<std::size_t>(column) < row.size() ? row[static_cast<std::size_t>(column)]
                                                         : kEmpty;
  };
  ProcessRecord record;
  record.name = cell(process_column::kName);
  // Only the mark the row added comes off: a program may end its own name the same way.
  record.is32Bit = row.is32Bit;
  if (record.is32Bit && record.name.ends_with(kWow64Marker)) {
    record.name.resize(record.name.size() - kWow64Marker.size());
  }
  record.pid = row.pid;
  record.sessionId = row.sessionId;
  record.tcpPorts = row.tcpCount;
  record.udpPorts = row.udpCount;
  record.connections = row.connectionCount;
  record.company = cell(process_column::kCompany);
  record.userName = cell(process_column::kUserName);
  record.description = cell(process_column::kDescription);
  record.fileDate = IsoDate(cell(process_column::kFileDate));
  record.path = cell(process_column::kPath);
  record.container = WithoutUnreadableMark(cell(process_column::kContainer));
  record.netns = row.netNamespace;
  return record;
}

SocketRecord SocketOf(const TcpRow& row) {
  SocketRecord socket;
  socket.protocol = "tcp";
  socket.family = FamilyName(row.family);
  socket.localAddress = LocalAddressText(row);
  socket.localPort = PortNumber(row.localPort);
  socket.remoteAddress = RemoteAddressText(row);
  socket.remotePort = PortNumber(row.remotePort);
  socket.state = MachineStateName(row.state);
  socket.inode = row.inode;
  socket.traffic = row.traffic;
  return socket;
}

SocketRecord SocketOf(const UdpRow& row) {
  SocketRecord socket;
  socket.protocol = "udp";
  socket.family = FamilyName(row.family);
  socket.localAddress = LocalAddressText(row);
  socket.localPort = PortNumber(row.localPort);
  socket.inode = row.inode;
  return socket;
}

}  // namespace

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

MachineReport BuildMachineReport(const ProcessTable& processes, const TcpTable& tcp,
                                 const UdpTable& udp, HostFacts host,
                                 std::chrono::duration<double> scanDuration) {
  MachineReport report;
  report.host = std::move(host);
  report.scanDuration = scanDuration;
  report.processes.reserve(processes.rows.size());
  std::unordered_map<uint32_t, std::size_t> indexOfPid;
  for (const auto& row : processes.rows) {
    report.processes.push_back(RecordOf(row));
    indexOfPid.emplace(report.processes.back().pid, report.processes.size() - 1);
  }
  // Every list is sized before it is filled: the kernel's row alone can hold thousands of
  // time-wait sockets, and growing one record at a time moves them all again and again.
  std::vector<std::size_t> socketCounts(report.processes.size());
  std::size_t unattributed = 0;
  const auto count = [&](uint32_t owner) {
    if (owner == kUnknownOwner) {
      ++unattributed;
    } else if (const auto found = indexOfPid.find(owner); found != indexOfPid.end()) {
      ++socketCounts[found->second];
    }
  };
  for (const TcpRow& row : tcp.rows) {
    count(row.owningPid);
  }
  for (const UdpRow& row : udp.rows) {
    count(row.owningPid);
  }
  for (std::size_t i = 0; i < socketCounts.size(); ++i) {
    report.processes[i].sockets.reserve(socketCounts[i]);
  }
  report.unattributedSockets.reserve(unattributed);
  const auto place = [&](uint32_t owner, SocketRecord socket) {
    if (owner == kUnknownOwner) {
      report.unattributedSockets.push_back(std::move(socket));
    } else if (const auto found = indexOfPid.find(owner); found != indexOfPid.end()) {
      report.processes[found->second].sockets.push_back(std::move(socket));
    }
  };
  for (const TcpRow& row : tcp.rows) {
    place(row.owningPid, SocketOf(row));
  }
  for (const UdpRow& row : udp.rows) {
    place(row.owningPid, SocketOf(row));
  }
  return report;
}

}  // namespace kalvoran
