/*
 * Packs a process and the chosen kind of lookup into a request, adds the callbacks the lookup
 * needs, and hands both on. The callbacks hold shared copies of the platform's sources, not
 * references to the platform argument.
 */
#include "app/window_lookups.h"

#include <utility>

#include "app/dialog_seams.h"
#include "app/window_lifeline.h"
#include "online/online_lookup.h"

namespace kalvoran {

void StartWindowLookup(const ProcessTarget& target, OnlineLookup lookup,
                       const WindowPlatform& platform, std::shared_ptr<WindowLifeline> lifeline,
                       QWidget* window) {
  LookupRequest request;
  request.path = target.programPath;
  request.pid = target.pid;
  request.startTime = target.startTime;
  request.virusTotal = lookup == OnlineLookup::kVirusTotal;
  request.processLibrary = lookup == OnlineLookup::kProcessLibrary;
  request.googleSearch = lookup == OnlineLookup::kGoogleSearch;

  auto services = std::make_shared<OnlineLookupServices>();
  services->tempDir = platform.tempDir;
  // The start time goes with the pid because the system reuses pids. With no process source the
  // result is an empty descriptor.
  services->openProgramFile = [processes = platform.processes](uint32_t pid, uint64_t startTime) {
    return processes ? processes->OpenProgramFile(pid, startTime) : UniqueFd();
  };
  services->openAddress = [shell = platform.shell](const std::string& address) {
    if (shell) {
      shell->OpenWithDefaultHandler(address);
    }
  };
  // The message is copied into the posted task, since the reference may not outlast this call.
  services->showError = [lifeline = std::move(lifeline), window](const std::string& message) {
    lifeline->Post(
        [window, message] { MessageBoxes::ShowError(window, QString::fromStdString(message)); });
  };
  StartOnlineThreatVerifier(std::move(request), std::move(services));
}

}  // namespace kalvoran
