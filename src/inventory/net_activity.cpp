/*
 * Builds the port and connection lists of one process by walking the TCP table, then the UDP
 * table, and keeping the rows its pid owns. Listening TCP rows and UDP rows become ports, counted
 * once per number and family; other TCP rows become connections. A peer's name is filled in at
 * once when it is this machine, otherwise its address is queued for a lookup whose answer
 * ApplyRemoteHostName writes in later. The counts go to the process row through
 * ApplyNetActivityCounts.
 */
#include "inventory/net_activity.h"

#include <algorithm>
#include <set>
#include <utility>

namespace kalvoran {
namespace {

void SetDetailColors(TextRow& row) {
  row.colors = RowColors{kDetailTextColor, kDetailBackColor};
}

void AppendPort(NetActivity& activity, uint32_t portField, Transport transport, IpFamily family) {
  auto& row = activity.ports.AppendRow();
  row.port = PortNumber(portField);
  row.transport = transport;
  row.family = family;
  WriteTexts(row, kPortColumns);
  SetDetailColors(row);
}

// A remote end on this very machine, named without asking the network.
bool IsLoopbackPeer(const TcpRow& row, const std::string& remoteText) {
  if (row.family == IpFamily::kIpv6) {
    return IsIpv6Loopback(row.remoteAddr6.bytes);
  }
  return remoteText.find("127.0.0.") != std::string::npos;
}

}  // namespace

int RemoteHostNameColumnWidth(std::size_t connectionRows) {
  // Five rows still give 170, the sixth brings it down to 150.
  return connectionRows > 5 ? 150 : 170;
}

int AddressColumnWidth(const ConnectionTable& connections, int column,
                       const std::function<int(const std::string&)>& textWidth) {
  // Room for the cell's margins on both sides, as the list draws them.
  constexpr int kCellMargins = 16;
  int width = kAddressColumnWidth;
  for (const auto& row : connections.rows) {
    // Dotted quads always fit; only IPv6 addresses are measured.
    if (row.ends.family == IpFamily::kIpv6) {
      // The measured text comes without margins, so they are added before comparing: a 200 pixel
      // address gives 216, while one of 90 gives 106 and leaves the usual 120.
      width = std::max(width, textWidth(row[static_cast<std::size_t>(column)]) + kCellMargins);
    }
  }
  return width;
}

NetActivity RefreshNetActivity(EndpointFetch& fetch, uint32_t pid, const LocalHostIdentity& local,
                               DetailLists lists) {
  NetActivity activity;
  const bool listRows = lists == DetailLists::kRows;
  // IPv6 ports are listed apart from IPv4 ones: a dual-stack service shows both.
  std::set<uint16_t> tcpPorts;
  std::set<uint16_t> tcp6Ports;
  std::set<uint16_t> udpPorts;
  std::set<uint16_t> udp6Ports;
  std::set<IpAddress> lookedUp;

  TcpTable tcpStorage;
  const TcpTable& tcp = fetch.ReadTcpTable(tcpStorage);
  if (tcp.failure == FetchFailure::kAllocation) {
    activity.messages.emplace_back(kNoMemoryMessage);
    // Keeps ApplyNetActivityCounts from overwriting the process's earlier counts with the zeros of
    // this fill.
    activity.completed = false;
    return activity;
  }
  // Unlike an allocation failure, this one only adds a message: the walk goes on with whatever
  // rows the table holds, and the UDP part still runs.
  if (tcp.failure == FetchFailure::kRetrieval) {
    activity.messages.emplace_back(kTcpRetrievalMessage);
  }
  for (const TcpRow& row : tcp.rows) {
    if (row.owningPid != pid) {
      continue;
    }
    if (IsListening(row)) {
      const bool ipv6 = row.family == IpFamily::kIpv6;
      if ((ipv6 ? tcp6Ports : tcpPorts).insert(PortNumber(row.localPort)).second) {
        if (listRows) {
          AppendPort(activity, row.localPort, Transport::kTcp, row.family);
        }
        ++activity.tcpCount;
      }
      continue;
    }
    // Counting alone needs neither the cells nor the lookups, but the count must rise here just as
    // it does for a listed row.
    if (!listRows) {
      ++activity.connectionCount;
      continue;
    }
    auto& cells = activity.connections.AppendRow();
    // The raw ends stay with the row because ApplyRemoteHostName later finds its rows by address,
    // not by the text shown.
    cells.ends = row;
    WriteTexts(cells, kConnectionColumns);
    const std::string& remote = cells[connection_column::kRemoteHostIp];
    if (IsLoopbackPeer(row, remote)) {
      cells[connection_column::kRemoteHostName] = "localhost";
    } else if (remote == local.address || (!local.address6.empty() && remote == local.address6)) {
      cells[connection_column::kRemoteHostName] = local.name;
    } else if (IpAddress address = RemoteAddressOf(row); lookedUp.insert(address).second) {
      // Reached only by the first row with this address; later rows leave their name cell for
      // ApplyRemoteHostName, which fills every match.
      activity.lookupAddresses.push_back(HostLookup{address, remote});
    }
    SetDetailColors(cells);
    ++activity.connectionCount;
  }

  UdpTable udpStorage;
  const UdpTable& udp = fetch.ReadUdpTable(udpStorage);
  // A UDP failure leaves completed true, so the TCP results already gathered still count.
  if (udp.failure) {
    activity.messages.emplace_back(udp.failure == FetchFailure::kAllocation ? kNoMemoryMessage
                                                                            : kUdpRetrievalMessage);
  }
  for (const UdpRow& row : udp.rows) {
    if (row.owningPid != pid) {
      continue;
    }
    const bool ipv6 = row.family == IpFamily::kIpv6;
    // UDP has its own sets, so TCP 53 and UDP 53 are both listed.
    if ((ipv6 ? udp6Ports : udpPorts).insert(PortNumber(row.localPort)).second) {
      if (listRows) {
        AppendPort(activity, row.localPort, Transport::kUdp, row.family);
      }
      ++activity.udpCount;
    }
  }
  activity.remoteHostNameWidth = RemoteHostNameColumnWidth(activity.connectionCount);
  return activity;
}

void ApplyNetActivityCounts(const NetActivity& activity, ProcessFacts& process) {
  // An unfinished fill leaves the process's counts as they were.
  if (activity.completed) {
    process.tcpCount = activity.tcpCount;
    process.udpCount = activity.udpCount;
    process.connectionCount = activity.connectionCount;
  }
}

void ApplyNetActivityCounts(const NetActivity& activity, ProcessRow& process) {
  ApplyNetActivityCounts(activity, process.facts);
}

int ApplyRemoteHostName(ConnectionTable& connections, const IpAddress& address,
                        const std::string& name) {
  int written = 0;
  for (auto& row : connections.rows) {
    // The size test comes first, so a row too short to have a name cell is passed over instead of
    // being written out of bounds.
    if (row.size() > connection_column::kRemoteHostName && RemoteAddressOf(row.ends) == address) {
      row[connection_column::kRemoteHostName] = name;
      ++written;
    }
  }
  return written;
}

}  // namespace kalvoran
