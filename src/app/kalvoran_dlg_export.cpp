/*
 * Saves the three lists as an HTML or XML report at a path the user picks. The lists are first
 * copied into a snapshot, leaving out rows marked as closed, and RunExportCommand gets that
 * snapshot with the path, the chosen filter, a temporary directory and two callbacks for opening
 * the result. Cancelling the file dialog ends the command with nothing done.
 */
#include "app/dialog_seams.h"
#include "app/kalvoran_dlg.h"
#include "art/banner_dib.h"
#include "reports/export_command.h"
#include "reports/export_path.h"

namespace kalvoran {

void CKalvoranDlg::OnBnClickedButtonExport() {
  const std::optional<SaveFileChoice> choice = FileDialogs::GetSaveFileName(
      this, QString::fromLatin1(kExportInitialFileName.data(), kExportInitialFileName.size()),
      {QStringLiteral("HTML File (*.html)"), QStringLiteral("XML File (*.xml)")});
  if (!choice || !platform_.tempDir) {
    return;
  }
  ReportSnapshot snapshot;
  // A report holds what runs now, in the columns reports always had: no rows kept on screen
  // only because they just went, no live figures.
  snapshot.processes =
      ProcessReportTableOf(ProcessList, [this](int row) { return IsClosedProcessRow(row); });
  snapshot.ports = ReportTableOf(PortsList, MakePortsTable(),
                                 [this](int row) { return livePorts_.IsClosed(row); });
  snapshot.connections = ReportTableOf(ConnectionsList, MakeConnectionsTable(),
                                       [this](int row) { return liveConnections_.IsClosed(row); });

  ReportViewers viewers;
  // HTML goes to the default handler, XML to a text editor; without a shell either callback does
  // nothing.
  viewers.openHtml = [shell = platform_.shell](const std::string& path) {
    if (shell) {
      shell->OpenWithDefaultHandler(path);
    }
  };
  viewers.openXml = [shell = platform_.shell](const std::string& path) {
    if (shell) {
      shell->OpenInTextEditor(path);
    }
  };
  const ExportResult result =
      RunExportCommand(choice->path.toStdString(), choice->filterIndex, snapshot,
                       *platform_.tempDir, LoadBannerDib, viewers);
  // A failure that brings no message is passed over silently.
  if (!result.written && !result.errorMessage.empty()) {
    MessageBoxes::ShowError(this, QString::fromStdString(result.errorMessage));
  }
}

}  // namespace kalvoran
