#pragma once

#include <ostream>

#include "reports/machine_report.h"

namespace kalvoran {

// The machine report as OpenMetrics text for the node exporter's textfile collector: the number
// of listed processes, the scan's duration, whether the view is partial, each process's sockets
// by protocol and TCP state, and its open ports as an info series. Remote addresses never become
// labels, so the number of series stays bounded by the processes and the ports they open.
//
// The collector parses the Prometheus text format, which knows no "info" type, so the info
// series is a gauge named *_info with the value 1; every line is valid in both formats.
void WriteOpenMetricsReport(std::ostream& out, const MachineReport& report);

}  // namespace kalvoran
