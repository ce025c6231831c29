#include "app/linux_window_platform.h"

#include "app/window_manager_probe.h"
#include "hostnames/remote_host_name.h"
#include "platform/linux/administrator_start.h"
#include "platform/linux/desktop_applications.h"
#include "platform/linux/desktop_shell_handoff.h"
#include "platform/linux/linux_endpoint_source.h"
#include "platform/linux/linux_private_temp_dir.h"
#include "platform/linux/linux_process_source.h"
#include "platform/linux/pidfd_terminator.h"
#include "platform/linux/startup_probe.h"
#include "update/version_check.h"

namespace kalvoran {

WindowPlatform LinuxWindowPlatform() {
  const LinuxEndpointOptions endpointOptions;
  WindowPlatform platform;
  platform.startupFailure = [endpointOptions]() -> std::optional<std::string> {
    if (const std::optional<StartupFailure> failure = ProbeEndpointSources(endpointOptions)) {
      return StartupFailureMessage(*failure);
    }
    return std::nullopt;
  };
  platform.endpoints = std::make_shared<LinuxEndpointSource>(endpointOptions);
  platform.processes = std::make_shared<LinuxProcessSource>();
  platform.buildIconIndex = [] { return LoadDesktopIconIndex(); };
  platform.terminator = std::make_shared<PidfdTerminator>();
  platform.shell = std::make_shared<DesktopShellHandoff>();
  platform.tempDir = std::make_shared<LinuxPrivateTempDir>(TempDirEnvironment::FromProcess());
  platform.localHost = SystemLocalHostLookups();
  platform.reverseLookup = GetRemoteHostName;
  platform.seesEveryUsersProcesses = SeesEveryUsersProcesses();
  platform.startAsAdministrator = StartAsAdministrator;
  platform.checkForUpdates = [] { return CheckForUpdates(); };
  platform.windowManagerAnnounced = WindowManagerAnnounced;
  return platform;
}

}  // namespace kalvoran
