#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "reports/report_export.h"

namespace kalvoran {

// How a finished report is shown to the user.
struct ReportViewers {
  std::function<void(const std::string& path)> openHtml;  // the desktop's handler for pages
  std::function<void(const std::string& path)> openXml;   // the desktop's text editor
};

// Everything the export command does once the user has chosen a file and a type: writes the
// report of that type next to the chosen name and opens it. When the report cannot be written,
// no viewer starts and the result carries the message for the user.
ExportResult RunExportCommand(std::string_view chosenPath, int filterIndex,
                              const ReportSnapshot& snapshot, const PrivateTempDir& tempDir,
                              const BannerDibSource& loadBanner, const ReportViewers& viewers);

}  // namespace kalvoran
