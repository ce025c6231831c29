/*
 * Starts online lookups for a process, from the context menu or from the scan button. Both ways
 * copy path, pid and start time into a LookupRequest, set one flag for the wanted service and pass
 * it to StartOnlineThreatVerifier with the callbacks that LookupServices builds. The menu works on
 * ContextTarget, the button on the selected row.
 */
#include "app/dialog_seams.h"
#include "app/kalvoran_dlg.h"
#include "app/window_lifeline.h"
#include "online/online_lookup.h"

namespace kalvoran {

void CKalvoranDlg::OnMenuVirusTotal() {
  StartOnlineLookup(OnlineLookup::kVirusTotal);
}
void CKalvoranDlg::OnMenuProcessLibrary() {
  StartOnlineLookup(OnlineLookup::kProcessLibrary);
}
void CKalvoranDlg::OnMenuGoogleSearch() {
  StartOnlineLookup(OnlineLookup::kGoogleSearch);
}

void CKalvoranDlg::OnBnClickedButtonScanOnline() {
  const int row = ProcessList.GetSelectedRow();
  if (row < 0) {
    return;
  }
  // The pointer leads into the row's record, so the request takes copies of the fields instead of
  // keeping it.
  const ProcessTarget* target = TargetOfRow(row);
  if (target == nullptr) {
    return;
  }
  LookupRequest request;
  request.path = target->programPath;
  request.pid = target->pid;
  request.startTime = target->startTime;
  request.virusTotal = true;
  StartOnlineThreatVerifier(std::move(request), LookupServices());
}

void CKalvoranDlg::StartOnlineLookup(OnlineLookup lookup) {
  if (!ContextTarget) {
    return;
  }
  LookupRequest request;
  request.path = ContextTarget->programPath;
  request.pid = ContextTarget->pid;
  request.startTime = ContextTarget->startTime;
  switch (lookup) {
    case OnlineLookup::kVirusTotal:
      request.virusTotal = true;
      break;
    case OnlineLookup::kProcessLibrary:
      request.processLibrary = true;
      break;
    case OnlineLookup::kGoogleSearch:
      request.googleSearch = true;
      break;
  }
  StartOnlineThreatVerifier(std::move(request), LookupServices());
}

std::shared_ptr<const OnlineLookupServices> CKalvoranDlg::LookupServices() {
  auto services = std::make_shared<OnlineLookupServices>();
  services->tempDir = platform_.tempDir;
  // A pid can pass to another process once the first has ended, so the start time goes with it.
  services->openProgramFile = [processes = platform_.processes](uint32_t pid, uint64_t startTime) {
    return processes ? processes->OpenProgramFile(pid, startTime) : UniqueFd();
  };
  services->openAddress = [shell = platform_.shell](const std::string& address) {
    if (shell) {
      shell->OpenWithDefaultHandler(address);
    }
  };
  // Unlike the other callbacks this one needs the window, so it reaches it only through a lifeline
  // post.
  services->showError = [lifeline = lifeline_, this](const std::string& message) {
    lifeline->Post(
        [this, message] { MessageBoxes::ShowError(this, QString::fromStdString(message)); });
  };
  return services;
}

}  // namespace kalvoran
