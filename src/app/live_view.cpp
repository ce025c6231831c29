/*
 * Turns readings of the socket tables into the process rows, connection lists and records that a
 * window shows, with traffic figures written into their cells. A whole look starts in
 * TakeLiveView, and a single process's detail comes from a fresh scoped reading, from the tables
 * of an earlier look, or from the selected row's lists. All three detail paths end in
 * CompleteDetail. The inventory lock and the traffic lock are held one after the other here, never
 * together.
 */
#include "app/live_view.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <utility>

#include "inventory/snapshot_fetch.h"
#include "inventory/traffic_columns.h"

namespace kalvoran {
namespace {

// Hands out tables read before.
class ReadTables final : public EndpointFetch {
 public:
  ReadTables(const TcpTable& tcp, const UdpTable& udp) : tcp_(tcp), udp_(udp) {}
  TcpTable FetchTcpTable() override { return tcp_; }
  UdpTable FetchUdpTable() override { return udp_; }

 private:
  // Only references are kept, so the tables must outlive this object; each fetch returns a copy of
  // its table.
  const TcpTable& tcp_;
  const UdpTable& udp_;
};

// The traffic is written first because the connection records are made from those rows.
void CompleteDetail(LiveDetail& detail, uint32_t pid, const TcpTable& tcp,
                    const TrafficLook& look) {
  AddConnectionTraffic(detail.activity.connections, pid, tcp, look);
  detail.connections = ConnectionsOf(tcp, pid);
  detail.portRecords = MakePortRecords(detail.activity.ports);
  detail.connectionRecords = MakeConnectionRecords(detail.activity.connections);
}

}  // namespace

LiveView TakeLiveView(InventoryServices& inventory, const std::function<InventoryView()>& take) {
  LiveView live;
  {
    // The block ends this turn before the traffic turn is taken, so measuring does not hold up
    // other users of the inventory.
    const std::lock_guard turn(inventory.inventoryTurn);
    live.view = take();
  }
  live.takenAt = TrafficMeter::Clock::now();
  {
    const std::lock_guard turn(inventory.trafficTurn);
    live.traffic = inventory.traffic.Look(live.view.tcp, live.takenAt);
  }
  AddProcessTraffic(live.view.processes, live.traffic);
  return live;
}

LiveDetail FillLiveDetail(InventoryServices& inventory, uint32_t pid) {
  const auto fetch = inventory.endpoints->Begin(OwnerScope::OnlyProcess(pid));
  SnapshotFetch snapshot(*fetch);
  LiveDetail detail;
  detail.activity = RefreshNetActivity(snapshot, pid, inventory.inventory.Local());
  const TcpTable tcp = snapshot.FetchTcpTable();
  // Taken before waiting for the traffic turn, so that a long wait does not count as measured
  // time.
  const auto takenAt = TrafficMeter::Clock::now();
  TrafficLook look;
  {
    const std::lock_guard turn(inventory.trafficTurn);
    look = inventory.traffic.Peek(tcp, takenAt);
  }
  CompleteDetail(detail, pid, tcp, look);
  return detail;
}

LiveDetail DetailFromView(const LiveView& live, uint32_t pid, const LocalHostIdentity& local) {
  ReadTables tables(live.view.tcp, live.view.udp);
  LiveDetail detail;
  detail.activity = RefreshNetActivity(tables, pid, local);
  CompleteDetail(detail, pid, live.view.tcp, live.traffic);
  return detail;
}

// Run this after CompleteSelectedDetail and DetailFromView, which read the TCP table and traffic
// emptied here. A completed `selected` has its own connection list and stays usable.
void KeepOnlyRows(LiveView& live) {
  live.view.tcp = TcpTable{};
  live.view.udp = UdpTable{};
  live.view.stats = PortStatsTable{};
  live.view.processIds = {};
  live.traffic = TrafficLook{};
}

void CompleteSelectedDetail(LiveView& live) {
  const ProcessTable& processes = live.view.processes;
  // A negative row means no selection. With three rows, 2 is accepted and 3 returns, leaving
  // `selected` as it was.
  if (processes.selectedRow < 0 ||
      static_cast<std::size_t>(processes.selectedRow) >= processes.rows.size()) {
    return;
  }
  const uint32_t pid = processes.rows[static_cast<std::size_t>(processes.selectedRow)].facts.pid;
  LiveDetail& detail = live.selected.emplace();
  detail.activity = std::move(live.view.detail);
  CompleteDetail(detail, pid, live.view.tcp, live.traffic);
}

void MakeProcessRecordsOf(LiveView& live) {
  live.processRecords = MakeProcessRecords(live.view.processes, live.view.targets);
}

void KeepOnlyRecords(LiveDetail& detail) {
  detail.activity.ports.rows = {};
  detail.activity.connections.rows = {};
}

void AddProcessTraffic(ProcessTable& processes, const TrafficLook& look) {
  for (ProcessRow& row : processes.rows) {
    const auto found = look.processes.find(row.facts.pid);
    // A process without figures gets an empty value, which also overwrites whatever the cell held.
    row.traffic = found == look.processes.end() ? MeasuredTraffic() : found->second;
  }
}

void AddConnectionTraffic(ConnectionTable& connections, uint32_t pid, const TcpTable& tcp,
                          const TrafficLook& look) {
  const std::unordered_map<std::string, TrafficFigures> figures = look.ConnectionsOf(tcp, pid);
  for (ConnectionRow& row : connections.rows) {
    const auto found = figures.find(ConnectionTrafficKey(row.ends));
    row.traffic = found == figures.end() ? MeasuredTraffic() : found->second;
  }
}

std::vector<TcpRow> ConnectionsOf(const TcpTable& tcp, uint32_t pid) {
  std::vector<TcpRow> rows;
  for (const TcpRow& row : tcp.rows) {
    if (row.owningPid == pid && !IsListening(row)) {
      rows.push_back(row);
    }
  }
  return rows;
}

std::vector<TcpRow>::iterator FindConnection(std::vector<TcpRow>& connections,
                                             const std::string& key) {
  // The search runs backwards to find the last match. With matches at indexes 1 and 3 it stops at
  // 3; base() then points to 4, so std::prev is needed to get back to 3.
  const auto last =
      std::find_if(connections.rbegin(), connections.rend(),
                   [&key](const TcpRow& row) { return ConnectionTrafficKey(row) == key; });
  return last == connections.rend() ? connections.end() : std::prev(last.base());
}

}  // namespace kalvoran
