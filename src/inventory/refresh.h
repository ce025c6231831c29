#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hostnames/local_host.h"
#include "inventory/net_activity.h"
#include "inventory/port_stats.h"
#include "inventory/process_rows.h"
#include "seams/endpoint_source.h"
#include "seams/process_source.h"
#include "tables/text_table.h"

namespace kalvoran {

inline constexpr const char* kEnumerationFailedMessage = "Enumeration of processes failed";

// Everything the window shows after a refresh or a port search, computed in one go.
struct InventoryView {
  ProcessTable processes = MakeProcessRowTable();  // sorted by name; selectedRow set
  NetActivity detail;                              // the detail lists of the selected process
  std::map<uint32_t, ProcessTarget> targets;       // by process id, for the rows that have one
  PortStatsTable stats;
  std::vector<uint32_t> processIds;  // the enumeration the rows came from
  // The socket tables the lists were built from, for reports that list every socket.
  TcpTable tcp;
  UdpTable udp;
  std::optional<std::string> failureMessage;  // to show the user
  // Network namespaces whose sockets were not read (not readable, or not in time): the view is
  // partial.
  std::size_t unreadNamespaces = 0;
};

// The refresh and the port search over one endpoint source and one process source. One object
// serves one worker at a time; the fill for a new selection is a free function below, safe to
// run beside it.
class Inventory {
 public:
  Inventory(EndpointSource& endpoints, ProcessSource& processes, ProcessRowBuilder& rows,
            LocalHostIdentity local);

  // Rebuilds the process list (only network processes unless showAllProcesses), sorted by name,
  // with the system process's row selected (row 0 when it is not listed) and its details.
  // Row 0 and the selected row carry the distinct-port counts of their detail fill, every other
  // row the raw counts of the statistics.
  // With DetailLists::kCountsOnly the detail lists stay empty and only the counts are filled.
  InventoryView RefreshProcessList(bool showAllProcesses, DetailLists lists = DetailLists::kRows);

  // The processes that use a port, in name order, row 0 selected and detailed. No rows when
  // nobody uses it.
  InventoryView ProcessesUsingPort(int port, DetailLists lists = DetailLists::kRows);

  const LocalHostIdentity& Local() const { return local_; }

 private:
  EndpointSource& endpoints_;
  ProcessSource& processes_;
  ProcessRowBuilder& rows_;
  LocalHostIdentity local_;
};

// The detail lists of one process, as a new selection fills them: fresh tables, owners looked up
// for that process only.
NetActivity FillNetActivity(EndpointSource& endpoints, uint32_t pid,
                            const LocalHostIdentity& local);

}  // namespace kalvoran
