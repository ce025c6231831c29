/*
 * Splits the chosen path at its last slash, so that a dot in a folder name is not taken for an
 * extension, and rebuilds it with the extension of the chosen type.
 */
#include "reports/export_path.h"

namespace kalvoran {

std::optional<ReportTarget> ExportReportTarget(std::string_view chosenPath, int filterIndex) {
  ReportFormat format;
  std::string_view extension;
  if (filterIndex == kHtmlFilterIndex) {
    format = ReportFormat::kHtml;
    extension = ".html";
  } else if (filterIndex == kXmlFilterIndex) {
    format = ReportFormat::kXml;
    extension = ".xml";
  } else {
    return std::nullopt;
  }
  const std::size_t slash = chosenPath.rfind('/');
  const std::string_view folder =
      slash == std::string_view::npos ? std::string_view{} : chosenPath.substr(0, slash + 1);
  std::string_view title =
      slash == std::string_view::npos ? chosenPath : chosenPath.substr(slash + 1);
  // Without a dot, rfind gives npos and substr keeps the whole name.
  title = title.substr(0, title.rfind('.'));
  std::string path(folder);
  path += title;
  path += extension;
  return ReportTarget{std::move(path), format};
}

}  // namespace kalvoran
