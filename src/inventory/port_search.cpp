#include "inventory/port_search.h"

#include "inventory/sort_rules.h"

namespace kalvoran {
namespace {

bool Matches(uint32_t portField, int port) {
  return static_cast<int>(PortNumber(portField)) == port;
}

}  // namespace

int ParsePortEntry(std::string_view text) {
  return ParseLeadingInteger(text);
}

void FindPortInPortTable(EndpointFetch& fetch, int port, PortStatsTable& stats) {
  stats.Clear();
  const TcpTable tcp = fetch.FetchTcpTable();
  if (tcp.failure == FetchFailure::kAllocation) {
    return;
  }
  for (const TcpRow& row : tcp.rows) {
    const bool matches =
        Matches(row.localPort, port) || (!IsListening(row) && Matches(row.remotePort, port));
    PortStatsEntry* entry = nullptr;
    if (matches) {
      entry = stats.FindOrAppend(row.owningPid);
      if (entry == nullptr) {
        break;
      }
    } else {
      entry = stats.Find(row.owningPid);
      if (entry == nullptr) {
        continue;
      }
    }
    if (IsListening(row)) {
      ++entry->tcpCount;
    } else {
      ++entry->connectionCount;
    }
  }

  const UdpTable udp = fetch.FetchUdpTable();
  for (const UdpRow& row : udp.rows) {
    PortStatsEntry* entry = nullptr;
    if (Matches(row.localPort, port)) {
      entry = stats.FindOrAppend(row.owningPid);
      if (entry == nullptr) {
        break;
      }
    } else {
      entry = stats.Find(row.owningPid);
      if (entry == nullptr) {
        continue;
      }
    }
    ++entry->udpCount;
  }
}

}  // namespace kalvoran
