#pragma once

#include <ostream>
#include <string>

#include "build_settings.h"
#include "reports/report_snapshot.h"

namespace kalvoran {

struct XmlReportContext {
  std::string productPageUrl{kProductPageUrl};
};

// Writes the report document: the process list and, for the selected process, its open ports
// and active connections (both lists present, if empty, whenever a process is selected).
void WriteXmlReport(std::ostream& out, const ReportSnapshot& snapshot,
                    const XmlReportContext& context);

}  // namespace kalvoran
