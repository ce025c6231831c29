/*
 * Copies the three lists from the screen into one snapshot, then hands it to the export command
 * with the chosen path and filter, and with callbacks that open the result. The rows are read
 * after the file dialog closes, so the report shows the lists as of that moment, not as of the
 * click.
 */
#include "app/shown_lists_export.h"

#include "app/dialog_seams.h"
#include "art/banner_dib.h"
#include "reports/export_command.h"
#include "reports/export_path.h"

namespace kalvoran {

void ExportShownLists(QWidget& window, const WindowPlatform& platform, const ProcessPane& processes,
                      const DetailPane& detail) {
  const std::optional<SaveFileChoice> choice = FileDialogs::GetSaveFileName(
      &window, QString::fromLatin1(kExportInitialFileName.data(), kExportInitialFileName.size()),
      {QStringLiteral("HTML File (*.html)"), QStringLiteral("XML File (*.xml)")});
  // A cancelled dialog ends quietly; so does a platform without a temporary directory, which the
  // export command takes by reference.
  if (!choice || !platform.tempDir) {
    return;
  }
  ReportSnapshot snapshot;
  snapshot.processes =
      ProcessReportTableOf(processes.List(), [&](int row) { return processes.IsClosed(row); });
  snapshot.ports = ReportTableOf(detail.Ports(), MakePortsTable(),
                                 [&](int row) { return detail.IsPortClosed(row); });
  snapshot.connections = ReportTableOf(detail.Connections(), MakeConnectionsTable(),
                                       [&](int row) { return detail.IsConnectionClosed(row); });

  ReportViewers viewers;
  // Each callback holds its own copy of the shell pointer and does nothing when there is no shell.
  viewers.openHtml = [shell = platform.shell](const std::string& path) {
    if (shell) {
      shell->OpenWithDefaultHandler(path);
    }
  };
  viewers.openXml = [shell = platform.shell](const std::string& path) {
    if (shell) {
      shell->OpenInTextEditor(path);
    }
  };
  const ExportResult result = RunExportCommand(choice->path.toStdString(), choice->filterIndex,
                                               snapshot, *platform.tempDir, LoadBannerDib, viewers);
  if (!result.written && !result.errorMessage.empty()) {
    MessageBoxes::ShowError(&window, QString::fromStdString(result.errorMessage));
  }
}

}  // namespace kalvoran
