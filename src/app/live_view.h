#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "app/inventory_services.h"
#include "app/list_records.h"
#include "inventory/refresh.h"
#include "inventory/traffic_meter.h"

namespace kalvoran {

// The detail lists of one process, their traffic cells written, with the process's connections
// as the close command needs them and the lists' records.
struct LiveDetail {
  NetActivity activity;
  std::vector<TcpRow> connections;
  // Made by the worker: many thousand records would hold the window's thread up.
  std::vector<RecordPtr> portRecords;
  std::vector<RecordPtr> connectionRecords;
};

// A refresh or port search as the window shows it: the core's view, when its socket tables were
// read, what their byte counters measured, and each process row's traffic in its cells.
struct LiveView {
  InventoryView view;
  TrafficMeter::Clock::time_point takenAt;
  TrafficLook traffic;
  // The selected row's lists, once CompleteSelectedDetail has completed them.
  std::optional<LiveDetail> selected;
  // The process rows' records, once MakeProcessRecordsOf has made them.
  std::vector<RecordPtr> processRecords;
};

// Runs a refresh or port search in the inventory's turn and completes its rows, measuring the
// traffic against the last whole look.
LiveView TakeLiveView(InventoryServices& inventory, const std::function<InventoryView()>& take);

// Reads one process's lists and measures their traffic against the last whole look.
LiveDetail FillLiveDetail(InventoryServices& inventory, uint32_t pid);
// The same from the tables a refresh already read, without asking the kernel again.
LiveDetail DetailFromView(const LiveView& live, uint32_t pid, const LocalHostIdentity& local);
// Frees, on the worker, what only the worker needed: the socket tables and the traffic
// figures already written into the rows. Freeing many thousand rows would otherwise hold up the
// window's thread.
void KeepOnlyRows(LiveView& live);
// Completes the lists of the view's selected row the same way, when it has one: they move from
// the view's detail to its `selected`.
void CompleteSelectedDetail(LiveView& live);
// Makes the process rows' records, once their cells are final.
void MakeProcessRecordsOf(LiveView& live);
// Frees the detail's text rows, on the worker, for a window that needs only its records.
void KeepOnlyRecords(LiveDetail& detail);

// Writes the traffic cells: the sums over each process's TCP connections, or each connection's
// own from the table the look measured (tcp); empty where the kernel keeps no count (UDP only,
// time-wait leftovers).
void AddProcessTraffic(ProcessTable& processes, const TrafficLook& look);
void AddConnectionTraffic(ConnectionTable& connections, uint32_t pid, const TcpTable& tcp,
                          const TrafficLook& look);

// The process's connections (not its listeners), as the table has them. A plain list: a window
// thread that replaces one of many thousand connections every look frees it in one go.
std::vector<TcpRow> ConnectionsOf(const TcpTable& tcp, uint32_t pid);
// The connection with that ConnectionTrafficKey, the table's last one where several share it;
// connections.end() for none.
std::vector<TcpRow>::iterator FindConnection(std::vector<TcpRow>& connections,
                                             const std::string& key);

}  // namespace kalvoran
