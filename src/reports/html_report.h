#pragma once

#include <ostream>
#include <string>

#include "build_settings.h"
#include "reports/report_snapshot.h"

namespace kalvoran {

// The addresses and texts the page names besides the lists.
struct HtmlReportContext {
  std::string bannerPath;  // empty when the page has no banner copy to show
  std::string productPageUrl{kProductPageUrl};
  std::string makerHost{kMakerHost};
  std::string processLibraryHost{kProcessLibraryHost};
  std::string version{kCurrentVersion};
};

// Writes the report page: one line of XHTML with the banner, the process list and, for the
// selected process, its open ports and active connections.
void WriteHtmlReport(std::ostream& out, const ReportSnapshot& snapshot,
                     const HtmlReportContext& context);

}  // namespace kalvoran
