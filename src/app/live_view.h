#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "app/inventory_services.h"
#include "inventory/refresh.h"
#include "inventory/traffic_meter.h"

namespace kalvoran {

// A refresh or port search as the window shows it: the core's view, when its socket tables were
// read, and each process row's start time.
struct LiveView {
  InventoryView view;
  TrafficMeter::Clock::time_point takenAt;
  std::vector<uint64_t> startTimes;  // beside view.processes.rows
};

// Runs a refresh or port search in the inventory's turn and completes its rows.
LiveView TakeLiveView(InventoryServices& inventory, const std::function<InventoryView()>& take);

// The detail lists of one process with the TCP table they were filled from.
struct LiveDetail {
  NetActivity activity;
  TcpTable tcp;
  TrafficMeter::Clock::time_point takenAt;
};
LiveDetail FillLiveDetail(EndpointSource& endpoints, uint32_t pid, const LocalHostIdentity& local);
// The same from the tables a refresh already read, without asking the kernel again.
LiveDetail DetailFromView(const LiveView& live, uint32_t pid, const LocalHostIdentity& local);

// Writes the traffic cells: the sums over each process's TCP connections, or each connection's
// own; empty where the kernel keeps no count (UDP only, time-wait leftovers).
void AddProcessTraffic(TextTable& processes, const TrafficLook& look);
void AddConnectionTraffic(TextTable& connections, uint32_t pid, const TrafficLook& look);

// The process's connections by ConnectionTrafficKey, as the table has them.
std::unordered_map<std::string, TcpRow> ConnectionsOf(const TcpTable& tcp, uint32_t pid);

// The key of a connections-list row of the process.
std::string ConnectionRowKey(uint32_t pid, const std::vector<std::string>& cells);

}  // namespace kalvoran
