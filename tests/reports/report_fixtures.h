#pragma once

#include <string>
#include <vector>

#include "reports/html_report.h"
#include "reports/report_snapshot.h"

namespace kalvoran::testing {

// The lists behind the golden reports in tests/reports/golden.
ReportSnapshot EmptySnapshot();
// One selected process with two open ports and no connections.
ReportSnapshot OneProcessWithPortsSnapshot();
// Six processes (a 32-bit mark, characters the formats escape, both row classes up to the
// sixth row), the second selected, with three ports and two connections.
ReportSnapshot MixedSnapshot();

// A dual-stack server selected, its detail lists filled from endpoint rows of both families:
// IPv6 ports, an IPv4 client through a dual-stack listener, ::1 and link-local peers.
ReportSnapshot Ipv6Snapshot();

// The context the golden pages were written with.
HtmlReportContext GoldenHtmlContext();

// A process row of the given cells, the rest empty, whose typed fields are the ones its cells
// show.
kalvoran::ProcessRow ProcessRow(std::vector<std::string> cells);

// A 970 x 110, 32-bit device-independent bitmap of the banner's shape, its pixels a pattern.
std::string BannerDib();

}  // namespace kalvoran::testing
