/*
 * Assembles the WindowPlatform that the dialog works through, binding its services to their Linux
 * implementations. Some entries are objects or values made at once; others, such as the startup
 * probe, the icon index and the update check, are callables that do their work only when called.
 */
#include "app/linux_window_platform.h"

#include "app/window_manager_probe.h"
#include "hostnames/remote_host_name.h"
#include "platform/linux/administrator_start.h"
#include "platform/linux/desktop_applications.h"
#include "platform/linux/desktop_shell_handoff.h"
#include "platform/linux/helper_process.h"
#include "platform/linux/linux_endpoint_source.h"
#include "platform/linux/linux_private_temp_dir.h"
#include "platform/linux/linux_process_source.h"
#include "platform/linux/pidfd_terminator.h"
#include "platform/linux/socket_destroyer.h"
#include "platform/linux/startup_probe.h"
#include "update/version_check.h"

namespace kalvoran {

WindowPlatform LinuxWindowPlatform() {
  // The startup probe and the endpoint source get the same options, so the probe tests what the
  // source will use.
  const LinuxEndpointOptions endpointOptions;
  WindowPlatform platform;
  platform.startupFailure = [endpointOptions]() -> std::optional<std::string> {
    if (const std::optional<StartupFailure> failure = ProbeEndpointSources(endpointOptions)) {
      return StartupFailureMessage(*failure);
    }
    return std::nullopt;
  };
  // One object fills all four roles assigned below, so reading endpoints and processes,
  // terminating and closing share the same helper state.
  platform.helperSources = std::make_shared<HelperBackedSources>(
      std::make_shared<LinuxEndpointSource>(endpointOptions),
      std::make_shared<LinuxProcessSource>(), std::make_shared<PidfdTerminator>(),
      std::make_shared<SocketDestroyer>());
  platform.endpoints = platform.helperSources;
  platform.processes = platform.helperSources;
  platform.terminator = platform.helperSources;
  platform.closer = platform.helperSources;
  platform.buildIconIndex = [] { return LoadDesktopIconIndex(); };
  platform.shell = std::make_shared<DesktopShellHandoff>();
  platform.tempDir = std::make_shared<LinuxPrivateTempDir>(TempDirEnvironment::FromProcess());
  platform.localHost = SystemLocalHostLookups();
  platform.reverseLookup = GetRemoteHostName;
  // Determined once, while the platform is built; later reads see this stored value.
  platform.seesEveryUsersProcesses = SeesEveryUsersProcesses();
  platform.startPrivilegedHelper = [] { return StartHelperProcess(PrivilegedHelperCommand()); };
  platform.checkForUpdates = [] { return CheckForUpdates(); };
  platform.windowManagerAnnounced = WindowManagerAnnounced;
  return platform;
}

}  // namespace kalvoran
