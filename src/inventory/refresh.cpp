/*
 * Assembles the complete view for a refresh or a port search from one pass over the sockets. Both
 * paths wrap the fetch in a SnapshotFetch, build the statistics, turn process ids into rows,
 * attach namespaces and targets, sort, and then fill the details of the selected row. The order
 * matters: rows need the statistics, targets need the row builder's cache, and selections are row
 * indexes that hold only after sorting. The socket tables move into the view last.
 */
#include "inventory/refresh.h"

#include <algorithm>
#include <map>

#include "inventory/port_search.h"
#include "inventory/process_columns.h"
#include "inventory/process_rows.h"
#include "inventory/snapshot_fetch.h"
#include "seams/process_source.h"
#include "tables/process_namespaces.h"

namespace kalvoran {
namespace {

void SortByName(ProcessTable& table) {
  // As a click on the list's name column orders the rows.
  const auto key = ProcessColumnAt(process_column::kName).key;
  // Computes each key once and sorts keys with row indexes, so whole rows are moved just once at
  // the end. The stable sort leaves rows with equal keys in their earlier order.
  std::vector<std::pair<SortKey, std::size_t>> order;
  order.reserve(table.rows.size());
  for (std::size_t index = 0; index < table.rows.size(); ++index) {
    order.emplace_back(key(table.rows[index].facts), index);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ProcessRow> sorted;
  sorted.reserve(table.rows.size());
  for (const auto& [_, index] : order) {
    sorted.push_back(std::move(table.rows[index]));
  }
  table.rows = std::move(sorted);
}

// Fills the details for the rows the window selects one after the other, in that order: each
// selection rewrites its row's counts, and the last one is what the detail lists show.
void SelectRows(InventoryView& view, EndpointFetch& snapshot, const LocalHostIdentity& local,
                const std::vector<int>& selections, DetailLists lists) {
  // Keeps one fill per process id, so selecting the same row twice computes its details once.
  std::map<uint32_t, NetActivity> fills;
  uint32_t shownPid = 0;
  for (const int index : selections) {
    auto& row = view.processes.rows[static_cast<std::size_t>(index)];
    shownPid = row.facts.pid;
    auto fill = fills.find(shownPid);
    if (fill == fills.end()) {
      fill = fills.emplace(shownPid, RefreshNetActivity(snapshot, shownPid, local, lists)).first;
    }
    ApplyNetActivityCounts(fill->second, row);
    view.processes.selectedRow = index;
  }
  // The kernel's lists can hold thousands of rows: moved, not copied.
  if (const auto shown = fills.find(shownPid); shown != fills.end()) {
    view.detail = std::move(shown->second);
  }
}

// The snapshot's last use: the tables move into the view.
void KeepTables(InventoryView& view, SnapshotFetch& snapshot) {
  view.tcp = snapshot.TakeTcpTable();
  view.udp = snapshot.TakeUdpTable();
}

void ApplyNamespaces(InventoryView& view, const std::vector<ProcessNamespace>& namespaces) {
  ApplyProcessNamespaces(view.processes, namespaces);
  view.unreadNamespaces = CountUnreadNamespaces(namespaces);
}

void AddTargets(InventoryView& view, const ProcessRowBuilder& rows) {
  for (const auto& row : view.processes.rows) {
    if (std::optional<ProcessTarget> target = rows.TargetOf(row.facts.pid)) {
      view.targets.emplace(row.facts.pid, std::move(*target));
    }
  }
}

}  // namespace

Inventory::Inventory(EndpointSource& endpoints, ProcessSource& processes, ProcessRowBuilder& rows,
                     LocalHostIdentity local)
    : endpoints_(endpoints), processes_(processes), rows_(rows), local_(std::move(local)) {}

InventoryView Inventory::RefreshProcessList(bool showAllProcesses, DetailLists lists) {
  InventoryView view;
  const std::optional<std::vector<uint32_t>> pids = processes_.RunningProcessIds();
  // Returns before the sweep, so a failed enumeration does not empty the row builder's cache.
  if (!pids) {
    view.failureMessage = kEnumerationFailedMessage;
    return view;
  }
  view.processIds = *pids;

  const auto fetch = endpoints_.Begin(OwnerScope::AllProcesses());
  // The snapshot holds a reference to the fetch, which therefore has to be declared first and
  // outlive it.
  SnapshotFetch snapshot(*fetch);
  BuildProcessPortStats(snapshot, view.stats);
  view.processes.rows = rows_.BuildRows(view.processIds, view.stats, showAllProcesses);
  ApplyNamespaces(view, snapshot.FetchProcessNamespaces());
  // Sweeping before AddTargets loses no target, because the rows were built from these same ids.
  rows_.SweepCache(view.processIds);
  AddTargets(view, rows_);
  SortByName(view.processes);

  // Without rows there is nothing to select, yet the detail lists are still filled, for the system
  // process id.
  if (view.processes.rows.empty()) {
    view.detail = RefreshNetActivity(snapshot, kSystemProcessId, local_, lists);
  } else {
    std::vector<int> selections = {0};
    const auto& rows = view.processes.rows;
    const auto system = std::find_if(rows.begin(), rows.end(), [](const ProcessRow& row) {
      return row.facts.pid == kSystemProcessId;
    });
    // With the system process at row 7 the selections are {0, 7}: both rows get their counts and
    // row 7 ends up selected. At row 0 they are {0, 0}, and the second reuses the first fill.
    if (system != rows.end()) {
      selections.push_back(static_cast<int>(system - rows.begin()));
    }
    SelectRows(view, snapshot, local_, selections, lists);
  }
  // Has to stay last: once the tables are taken, a further detail fill would make the snapshot
  // fetch new ones, from a later moment than the statistics.
  KeepTables(view, snapshot);
  return view;
}

InventoryView Inventory::ProcessesUsingPort(int port, DetailLists lists) {
  InventoryView view;
  const auto fetch = endpoints_.Begin(OwnerScope::AllProcesses());
  SnapshotFetch snapshot(*fetch);
  FindPortInPortTable(snapshot, port, view.stats);
  for (const PortStatsEntry& entry : view.stats.Entries()) {
    // A socket whose holder we were not allowed to see names no process to show.
    if (entry.pid == kUnknownOwner) {
      continue;
    }
    // The ids come from the statistics themselves, so the filter for processes without any is
    // switched off.
    if (auto row = rows_.BuildRow(entry.pid, view.stats, true)) {
      view.processes.rows.push_back(std::move(*row));
    }
  }
  ApplyNamespaces(view, snapshot.FetchProcessNamespaces());
  // No SweepCache in this path: these ids are just the users of one port, and sweeping with them
  // would forget the other processes.
  AddTargets(view, rows_);
  SortByName(view.processes);
  if (!view.processes.rows.empty()) {
    SelectRows(view, snapshot, local_, {0}, lists);
  }
  KeepTables(view, snapshot);
  return view;
}

NetActivity FillNetActivity(EndpointSource& endpoints, uint32_t pid,
                            const LocalHostIdentity& local) {
  // Starts a fetch of its own and uses neither the view nor the row cache.
  const auto fetch = endpoints.Begin(OwnerScope::OnlyProcess(pid));
  return RefreshNetActivity(*fetch, pid, local);
}

}  // namespace kalvoran
