/*
 * Works out the target from the chosen type, writes it with the exporter for that type and starts
 * the matching viewer only when the file was written and a viewer is set.
 */
#include "reports/export_command.h"

#include "reports/export_path.h"

namespace kalvoran {

ExportResult RunExportCommand(std::string_view chosenPath, int filterIndex,
                              const ReportSnapshot& snapshot, const PrivateTempDir& tempDir,
                              const BannerDibSource& loadBanner, const ReportViewers& viewers) {
  const std::optional<ReportTarget> target = ExportReportTarget(chosenPath, filterIndex);
  if (!target) {
    // A type index the dialog does not offer writes nothing and opens nothing.
    return {};
  }
  if (target->format == ReportFormat::kHtml) {
    ExportResult result = ExportResultToFile(target->path, snapshot, tempDir, loadBanner);
    if (result.written && viewers.openHtml) {
      viewers.openHtml(target->path);
    }
    return result;
  }
  ExportResult result = ExportResultToXMLFile(target->path, snapshot);
  if (result.written && viewers.openXml) {
    viewers.openXml(target->path);
  }
  return result;
}

}  // namespace kalvoran
