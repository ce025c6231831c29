#pragma once

#include <ostream>

#include "reports/machine_report.h"

namespace kalvoran {

// The machine report as comma-separated values (RFC 4180: a header line, CR LF line ends, fields
// quoted where they hold a comma, a quote or a line break) in UTF-8, ill-formed bytes replaced by
// U+FFFD. One line per process, or with `socketLines` one line per socket naming its process.
void WriteCsvReport(std::ostream& out, const MachineReport& report, bool socketLines);

}  // namespace kalvoran
