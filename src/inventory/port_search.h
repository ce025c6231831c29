#pragma once

#include <cstdint>
#include <string_view>

#include "inventory/port_stats.h"
#include "seams/endpoint_source.h"

namespace kalvoran {

// What the port entry asks for: the number as atoi reads the text. 0 means "refresh instead".
int ParsePortEntry(std::string_view text);

// Rebuilds the statistics with the processes that use the port: local port of any row, or remote
// port of a connection. A row of a process counts only once that process has been found in the
// walk, so counts depend on the order of the tables. A TCP table that could not be allocated
// gives no result at all; other failures leave that table's rows out.
void FindPortInPortTable(EndpointFetch& fetch, int port, PortStatsTable& stats);

}  // namespace kalvoran
