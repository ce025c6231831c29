/*
 * Counts listening TCP, UDP and other TCP rows per owning process. The entries sit in a vector in
 * order of first appearance, and a map from pid to index finds them without a search; both must
 * change together.
 */
#include "inventory/port_stats.h"

namespace kalvoran {

void PortStatsTable::Clear() {
  entries_.clear();
  indexByPid_.clear();
}

int PortStatsTable::FindProcessStatsIndex(uint32_t pid) const {
  const auto it = indexByPid_.find(pid);
  return it == indexByPid_.end() ? -1 : it->second;
}

PortStatsEntry* PortStatsTable::Find(uint32_t pid) {
  const int index = FindProcessStatsIndex(pid);
  return index < 0 ? nullptr : &entries_[static_cast<std::size_t>(index)];
}

PortStatsEntry& PortStatsTable::FindOrAppend(uint32_t pid) {
  if (PortStatsEntry* entry = Find(pid)) {
    return *entry;
  }
  // Must run before the append, while the size is still the new entry's index. The reference
  // returned holds only until a later append, which may move the entries.
  indexByPid_.emplace(pid, static_cast<int>(entries_.size()));
  return entries_.emplace_back(PortStatsEntry{pid, 0, 0, 0});
}

void BuildProcessPortStats(EndpointFetch& fetch, PortStatsTable& stats) {
  stats.Clear();
  TcpTable tcpStorage;
  const TcpTable& tcp = fetch.ReadTcpTable(tcpStorage);
  if (!tcp.Ok()) {
    return;
  }
  for (const TcpRow& row : tcp.rows) {
    PortStatsEntry& entry = stats.FindOrAppend(row.owningPid);
    if (IsListening(row)) {
      ++entry.tcpCount;
    } else {
      ++entry.connectionCount;
    }
  }
  UdpTable udpStorage;
  const UdpTable& udp = fetch.ReadUdpTable(udpStorage);
  if (!udp.Ok()) {
    return;
  }
  for (const UdpRow& row : udp.rows) {
    ++stats.FindOrAppend(row.owningPid).udpCount;
  }
}

}  // namespace kalvoran
