#include "inventory/port_search.h"

#include <cstdlib>
#include <string>

namespace kalvoran {
namespace {

bool Matches(uint32_t portField, int port) {
  return static_cast<int>(PortNumber(portField)) == port;
}

// The entry a row counts for: a matching row finds or adds its owner's entry, any other row only
// an entry its owner already has.
PortStatsEntry* CountingEntry(PortStatsTable& stats, uint32_t pid, bool matches) {
  return matches ? &stats.FindOrAppend(pid) : stats.Find(pid);
}

}  // namespace

int ParsePortEntry(std::string_view text) {
  // As C's atoi reads it: strtol narrowed to int, which wants a terminated string.
  const std::string terminated(text);
  return static_cast<int>(std::strtol(terminated.c_str(), nullptr, 10));
}

void FindPortInPortTable(EndpointFetch& fetch, int port, PortStatsTable& stats) {
  stats.Clear();
  TcpTable tcpStorage;
  const TcpTable& tcp = fetch.ReadTcpTable(tcpStorage);
  if (tcp.failure == FetchFailure::kAllocation) {
    return;
  }
  for (const TcpRow& row : tcp.rows) {
    const bool matches =
        Matches(row.localPort, port) || (!IsListening(row) && Matches(row.remotePort, port));
    PortStatsEntry* entry = CountingEntry(stats, row.owningPid, matches);
    if (entry == nullptr) {
      continue;
    }
    if (IsListening(row)) {
      ++entry->tcpCount;
    } else {
      ++entry->connectionCount;
    }
  }

  UdpTable udpStorage;
  const UdpTable& udp = fetch.ReadUdpTable(udpStorage);
  for (const UdpRow& row : udp.rows) {
    PortStatsEntry* entry = CountingEntry(stats, row.owningPid, Matches(row.localPort, port));
    if (entry == nullptr) {
      continue;
    }
    ++entry->udpCount;
  }
}

}  // namespace kalvoran
