#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kalvoran {

// HTML and XML are the reports people read; the others are for scripts and collectors.
enum class ReportFormat { kHtml, kXml, kJson, kCsv, kOpenMetrics };

struct ReportTarget {
  std::string path;
  ReportFormat format;
};

// Entries of the save dialog's type list, counted from 1 as the dialog reports them.
inline constexpr int kHtmlFilterIndex = 1;
inline constexpr int kXmlFilterIndex = 2;
inline constexpr std::string_view kExportInitialFileName = "KalvoranReport";

// The file a report goes to: the chosen folder and file name with its last extension replaced
// by that of the chosen type (report.txt as HTML is report.html, a.b.c as XML is a.b.xml).
// Nothing for a type index the dialog does not offer.
std::optional<ReportTarget> ExportReportTarget(std::string_view chosenPath, int filterIndex);

}  // namespace kalvoran
